#include "support/TestCertificateAuthority.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace halvora::test {
namespace {

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, value);
  check(X509_add_ext(certificate, extension, -1) == 1, "X509_add_ext");
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, valid from an hour ago for a
// week, signed by `issuerKey` under `issuer`'s name (itself when null).
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey) {
  Certificate certificate(X509_new());
  check(certificate != nullptr, "X509_new");
  X509* cert = certificate.get();
  check(X509_set_version(cert, X509_VERSION_3) == 1, "X509_set_version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert), serial) == 1, "serial number");
  check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "notBefore");
  check(X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600) != nullptr, "notAfter");
  X509_NAME* name = X509_get_subject_name(cert);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                   -1, 0) == 1,
        "subject");
  X509* signer = issuer ? issuer : cert;
  check(X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1, "issuer");
  check(X509_set_pubkey(cert, key) == 1, "X509_set_pubkey");
  addExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  } else {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "X509_sign");
  return certificate;
}

// Writes what `write` puts into a memory BIO to a new file of mode 0600.
void writeFile(const std::filesystem::path& path, const std::function<bool(BIO*)>& write) {
  Bio memory(BIO_new(BIO_s_mem()));
  check(memory != nullptr && write(memory.get()), "PEM encoding");
  char* data = nullptr;
  const long size = BIO_get_mem_data(memory.get(), &data);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  check(fd >= 0, "open");
  const bool written = ::write(fd, data, static_cast<std::size_t>(size)) == size;
  ::close(fd);
  check(written, "write");
}

void writeCertificate(const std::filesystem::path& path, X509* certificate) {
  writeFile(path, [certificate](BIO* out) { return PEM_write_bio_X509(out, certificate) == 1; });
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(std::filesystem::path folder)
    : caFile_(folder / "ca.pem"),
      serverCertificateFile_(folder / "server.pem"),
      serverKeyFile_(folder / "server-key.pem") {
  Key authorityKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  check(authorityKey != nullptr && serverKey != nullptr, "EVP_EC_gen");
  const Certificate authority =
      makeCertificate(authorityKey.get(), "Halvora test authority", 1, nullptr, authorityKey.get());
  const Certificate server =
      makeCertificate(serverKey.get(), "Halvora test server", 2, authority.get(), authorityKey.get());
  writeCertificate(caFile_, authority.get());
  writeCertificate(serverCertificateFile_, server.get());
  writeFile(serverKeyFile_, [key = serverKey.get()](BIO* out) {
    return PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
}

}  // namespace halvora::test
