#include "core/secure/DeviceProof.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/secure/KeychainStore.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Ed25519Key.h"
#include "platform/fs/AtomicFile.h"
#include "platform/secret/SecretStatus.h"
#include "support/FakeClock.h"
#include "core/store/StoreFile.h"
#include "support/FakeSecretBackend.h"
#include "support/LogWatch.h"
#include "support/PlantedFifo.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Op = test::FakeSecretBackend::Operation;

const std::string kService = "com.halvora.app";
const std::string kDeviceKey = "device.ed25519.privkey";
// A random UUID's text form: 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12.
bool isUpperUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// One process's store and proof, wired as the application wires them, over
// the secret store and support folder that outlive it.
struct Process {
  Process(test::FakeSecretBackend& secrets, const std::filesystem::path& folder, test::FakeClock& clock)
      : executor(clock),
        store(secrets, executor, folder, [this] { return proof.fallbackEncryptionKey(); }),
        proof(store, folder, clock) {}

  test::TestExecutor executor;
  KeychainStore store;
  DeviceProof proof;
};

class DeviceProofTest : public testing::Test {
 protected:
  std::unique_ptr<Process> restart() { return std::make_unique<Process>(secrets, dir.path(), clock); }
  Ed25519Key storedKey() const { return Ed25519Key::fromRawPrivate(secrets.stored(kService, kDeviceKey).value()); }

  // The header decoded, with the text its signature should cover.
  struct Decoded {
    nlohmann::json json;
    std::string signedText;
  };
  static Decoded decode(const std::string& header) {
    Decoded d{nlohmann::json::parse(Crypto::base64UrlDecode(header)), {}};
    const auto& j = d.json;
    d.signedText = "dpop_v1|" + j.at("challenge_id").get<std::string>() + "|" + j.at("nonce").get<std::string>() +
                   "|" + std::to_string(j.at("ts").get<std::int64_t>()) + "|" + j.at("method").get<std::string>() +
                   "|" + j.at("path").get<std::string>() + "|" + j.at("jti").get<std::string>();
    return d;
  }

  test::TempDir dir;
  test::FakeClock clock;
  test::FakeSecretBackend secrets;
  std::unique_ptr<Process> current = restart();
  DeviceProof& proof = current->proof;
};

TEST_F(DeviceProofTest, DeviceIdFileIsCreatedOnceAndReadVerbatim) {
  const std::filesystem::path file = dir / "device-id";
  const std::string created = proof.deviceId();
  EXPECT_TRUE(isUpperUuid(created)) << created;
  EXPECT_EQ(AtomicFile::read(file), created);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(proof.deviceId(), created);
  EXPECT_EQ(restart()->proof.deviceId(), created);

  // Read on every call, untrimmed; an empty file gets a new id.
  std::ofstream(file, std::ios::trunc) << "abc\n";
  EXPECT_EQ(proof.deviceId(), "abc\n");
  std::ofstream(file, std::ios::trunc).flush();
  const std::string replaced = proof.deviceId();
  EXPECT_TRUE(isUpperUuid(replaced)) << replaced;
  EXPECT_NE(replaced, created);
  EXPECT_EQ(AtomicFile::read(file), replaced);
}

// What is planted at the device id's name is neither followed nor waited
// on: the agent makes an id of its own and replaces the planted entry.
TEST_F(DeviceProofTest, DeviceIdPlantedAsALinkOrAFifoIsReplaced) {
  const std::filesystem::path file = dir / "device-id";
  ASSERT_TRUE(AtomicFile::write("linked-id", dir / "elsewhere"));
  std::filesystem::create_symlink(dir / "elsewhere", file);
  const std::string instead = proof.deviceId();
  EXPECT_TRUE(isUpperUuid(instead)) << instead;
  EXPECT_EQ(AtomicFile::read(dir / "elsewhere"), "linked-id");
  EXPECT_EQ(AtomicFile::read(file), instead);

  std::filesystem::remove(file);
  test::PlantedFifo fifo(file, "fifo-id");
  ASSERT_TRUE(fifo.planted());
  auto reading = std::async(std::launch::async, [&] { return proof.deviceId(); });
  EXPECT_EQ(reading.wait_for(10s), std::future_status::ready) << "reading the device id blocked";
  fifo.close();
  const std::string fresh = reading.get();
  EXPECT_TRUE(isUpperUuid(fresh)) << fresh;
  EXPECT_EQ(AtomicFile::read(file), fresh);
}

// An id that is not text cannot travel in a request: every login and
// protected request would fail. It is handled like a missing one, with a
// copy kept and a warning.
TEST_F(DeviceProofTest, DeviceIdThatIsNotTextIsCopiedAsideAndReplaced) {
  const std::filesystem::path file = dir / "device-id";
  const std::string garbled = "ab\xFF\xFE" "cd";
  ASSERT_TRUE(AtomicFile::write(garbled, file));
  test::LogWatch log{"DeviceProof:"};

  const std::string fresh = proof.deviceId();

  EXPECT_TRUE(isUpperUuid(fresh)) << fresh;
  EXPECT_EQ(AtomicFile::read(file), fresh);
  EXPECT_EQ(AtomicFile::read(StoreFile::corruptCopyPath(file, clock.now())), garbled);
  EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN DeviceProof: device-id is not valid text; kept a copy as "
                                                    "device-id.corrupt-20260115T100000Z and made a new id"});
  EXPECT_EQ(proof.deviceId(), fresh);
}

TEST_F(DeviceProofTest, KeyIsCreatedOnceThenCachedAndReloadedAfterRestart) {
  const DeviceCredentials first = proof.credentials();
  ASSERT_EQ(secrets.stored(kService, kDeviceKey).value_or("").size(), 32u);
  const std::size_t calls = secrets.calls().size();

  const DeviceCredentials again = proof.credentials();
  EXPECT_EQ(secrets.calls().size(), calls);  // cached: the secret store is not asked again
  EXPECT_EQ(again.keyId, first.keyId);
  EXPECT_EQ(again.publicKeyB64Url, first.publicKeyB64Url);
  EXPECT_EQ(again.deviceId, first.deviceId);

  const DeviceCredentials later = restart()->proof.credentials();
  EXPECT_EQ(later.keyId, first.keyId);
  EXPECT_EQ(secrets.callCount(Op::add), 1u);
}

TEST_F(DeviceProofTest, ItemThatIsNoKeyIsReplaced) {
  secrets.seed(kService, kDeviceKey, std::string(31, '\x07'));
  const DeviceCredentials creds = proof.credentials();
  const std::string stored = secrets.stored(kService, kDeviceKey).value();
  ASSERT_EQ(stored.size(), 32u);
  EXPECT_EQ(creds.keyId, Crypto::hexEncode(Crypto::sha256(storedKey().publicKeySpkiDer())));
}

// A look-up that fails is no answer that there is no key: a new key written
// over the stored one would leave the stored session paired with a key the
// agent no longer has. Nothing can be proven until the key reads again.
TEST_F(DeviceProofTest, AFailedLookUpMakesNoKeyAndIsTriedAgainAtTheNextUse) {
  const std::string storedKeyId = proof.credentials().keyId;
  const std::optional<std::string> stored = secrets.stored(kService, kDeviceKey);
  for (const int status : {SecretStatus::fromErrno(EMFILE), SecretStatus::interactionNotAllowed,
                           SecretStatus::notAvailable, SecretStatus::failed}) {
    SCOPED_TRACE(status);
    std::unique_ptr<Process> started = restart();
    const std::size_t writes = secrets.callCount(Op::add) + secrets.callCount(Op::update);
    secrets.failNext(Op::copyMatching, status, 3);
    test::LogWatch log("DeviceProof:");

    EXPECT_THROW(started->proof.credentials(), std::runtime_error);
    EXPECT_FALSE(started->proof.buildProofHeader("c", "n", "GET", "/p"));
    EXPECT_THROW(started->proof.fallbackEncryptionKey(), std::runtime_error);
    EXPECT_EQ(secrets.callCount(Op::add) + secrets.callCount(Op::update), writes);
    EXPECT_EQ(secrets.stored(kService, kDeviceKey), stored);

    EXPECT_EQ(started->proof.credentials().keyId, storedKeyId);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{
                                 "WARN DeviceProof: the device key could not be read (status " +
                                     std::to_string(status) + "); no sign-in or proof until it can be",
                                 "INFO DeviceProof: the device key could be read again"}));
  }
}

// A new key the store has not taken is held there and retried, but is not
// used: a session signed in with it would be left without its key by a quit
// before the retry. Each use writes it again until a write lands.
TEST_F(DeviceProofTest, ANewKeyServesOnlyOnceTheStoreHasTakenIt) {
  secrets.failNext(Op::add, SecretStatus::interactionNotAllowed, 2);
  EXPECT_THROW(proof.credentials(), std::runtime_error);
  EXPECT_FALSE(secrets.stored(kService, kDeviceKey));
  // Lost at quit, and nothing was signed with it: the next run makes another.
  EXPECT_THROW(restart()->proof.credentials(), std::runtime_error);

  const std::string keyId = proof.credentials().keyId;
  EXPECT_EQ(keyId, Crypto::hexEncode(Crypto::sha256(storedKey().publicKeySpkiDer())));
  EXPECT_EQ(restart()->proof.credentials().keyId, keyId);

  // The store's own retry may land it first.
  secrets.remove(kService, kDeviceKey);
  std::unique_ptr<Process> next = restart();
  secrets.failNext(Op::add, SecretStatus::interactionNotAllowed);
  EXPECT_THROW(next->proof.credentials(), std::runtime_error);
  next->executor.advance(30s);
  ASSERT_TRUE(secrets.stored(kService, kDeviceKey));
  EXPECT_EQ(next->proof.credentials().keyId, Crypto::hexEncode(Crypto::sha256(storedKey().publicKeySpkiDer())));
}

TEST_F(DeviceProofTest, CredentialsDescribeTheStoredKey) {
  const DeviceCredentials creds = proof.credentials();
  const std::string spki = storedKey().publicKeySpkiDer();
  ASSERT_EQ(spki.size(), 44u);
  EXPECT_EQ(spki.substr(0, 12), DeviceProof::kSpkiPrefix);
  EXPECT_EQ(creds.keyId, Crypto::hexEncode(Crypto::sha256(spki)));
  EXPECT_EQ(Crypto::base64UrlDecode(creds.publicKeyB64Url), spki);
  EXPECT_EQ(creds.keyId.size(), 64u);
  EXPECT_EQ(creds.publicKeyB64Url.size(), 59u);
  EXPECT_EQ(creds.publicKeyB64Url.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(creds.deviceId, proof.deviceId());
}

TEST_F(DeviceProofTest, ProofHeaderIsSignedOverTheCanonicalText) {
  const std::string header = *proof.buildProofHeader("ch-1", "n|once", "get", "/api/projects/3/tasks?archived=1");
  EXPECT_EQ(header.find_first_of("+/="), std::string::npos);
  const Decoded d = decode(header);
  const DeviceCredentials creds = proof.credentials();
  const auto nowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();

  EXPECT_EQ(d.json.size(), 11u);
  EXPECT_EQ(d.json.at("v"), "dpop_v1");
  EXPECT_EQ(d.json.at("challenge_id"), "ch-1");
  EXPECT_EQ(d.json.at("nonce"), "n|once");
  EXPECT_TRUE(d.json.at("ts").is_number_integer());
  EXPECT_EQ(d.json.at("ts"), nowSeconds);
  EXPECT_EQ(d.json.at("method"), "GET");
  EXPECT_EQ(d.json.at("path"), "/api/projects/3/tasks?archived=1");
  EXPECT_TRUE(isUpperUuid(d.json.at("jti").get<std::string>()));
  EXPECT_EQ(d.json.at("key_id"), creds.keyId);
  EXPECT_EQ(d.json.at("device_id"), creds.deviceId);
  EXPECT_EQ(d.json.at("public_key"), creds.publicKeyB64Url);
  const std::string sig = d.json.at("sig");
  EXPECT_EQ(sig.size(), 86u);
  EXPECT_EQ(sig.find_first_of("+/="), std::string::npos);

  EXPECT_EQ(d.signedText, "dpop_v1|ch-1|n|once|" + std::to_string(nowSeconds) + "|GET|/api/projects/3/tasks?archived=1|" +
                              d.json.at("jti").get<std::string>());
  const std::string rawPublic = Crypto::base64UrlDecode(creds.publicKeyB64Url).substr(12);
  EXPECT_TRUE(Ed25519Key::verify(rawPublic, d.signedText, Crypto::base64UrlDecode(sig)));
  EXPECT_FALSE(Ed25519Key::verify(rawPublic, d.signedText + "x", Crypto::base64UrlDecode(sig)));

  // Every header is new.
  EXPECT_NE(decode(*proof.buildProofHeader("ch-1", "n|once", "get", "/p")).json.at("jti"), d.json.at("jti"));
  // Text that JSON cannot carry gives no header.
  EXPECT_EQ(proof.buildProofHeader("ch\xff", "n", "GET", "/p"), std::nullopt);
}

TEST_F(DeviceProofTest, ServerClockOffsetIsSmoothedUnlessItJumps) {
  struct Step {
    double serverTs;  // absolute when `relative` is false, else seconds from now
    bool relative;
    double offsetMs;  // the offset expected afterwards
  };
  const std::vector<Step> steps = {
      {0, false, 0},      {-5, false, 0},          // not a time stamp: ignored
      {2, true, 600},                               // 0.3 x 2000
      {10, true, 10000},                            // |10000 - 600| > 5000: replaced
      {11, true, 10300},                            // 0.3 x 11000 + 0.7 x 10000
      {-1, true, -1000},                            // jump back
  };
  const auto base = std::chrono::floor<std::chrono::seconds>(clock.now()) + 1000s;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.offsetMs);
    const double now = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    proof.syncServerClock(step.relative ? now + step.serverTs : step.serverTs);

    // Pin the offset to within 2 ms through the truncated proof time stamp:
    // just before and just after the corrected time crosses a whole second.
    const double whole = std::floor(step.offsetMs / 1000);
    const auto crossing = std::chrono::milliseconds(static_cast<long>(1000 - (step.offsetMs - whole * 1000)));
    const auto baseSeconds = std::chrono::duration_cast<std::chrono::seconds>(base.time_since_epoch()).count();
    for (auto [shift, expected] : {std::pair{crossing - 2ms, baseSeconds + static_cast<long>(whole)},
                                   std::pair{crossing + 2ms, baseSeconds + static_cast<long>(whole) + 1}}) {
      clock.setWall(base + shift);
      EXPECT_EQ(decode(*proof.buildProofHeader("c", "n", "GET", "/p")).json.at("ts"), expected);
    }
    clock.setWall(base);
  }
}

TEST_F(DeviceProofTest, FallbackKeyIsDerivedFromTheDeviceKey) {
  const std::string key = proof.fallbackEncryptionKey();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(proof.fallbackEncryptionKey(), key);
  EXPECT_EQ(key, Crypto::hkdfSha256(storedKey().rawPrivate(), "", "com.halvora.app.session.fb.v1", 32));
  EXPECT_EQ(restart()->proof.fallbackEncryptionKey(), key);

  // A session held at quit opens in the next run, with the device key from the keychain.
  secrets.failAll(SecretStatus::interactionNotAllowed);
  current->store.saveSession(Session{.accessToken = "1|a", .refreshToken = "r"});
  EXPECT_EQ(AesGcm::open(key, AtomicFile::read(dir / "auth.session.fallback").value()),
            R"({"accessToken":"1|a","refreshToken":"r"})");
  secrets.clearFaults();
  EXPECT_EQ(restart()->store.loadSession().value().refreshToken, "r");

  // Another device key cannot open it.
  secrets.seed(kService, kDeviceKey, std::string(32, '\x01'));
  EXPECT_NE(restart()->proof.fallbackEncryptionKey(), key);
}

}  // namespace
}  // namespace halvora
