#pragma once

#include <filesystem>

namespace halvora::test {

// A certificate authority made on the spot, with one server certificate it
// issued for 127.0.0.1 and localhost, written as PEM files into a folder:
//
//   TestCertificateAuthority authority(folder);
//   ... a TLS server serves serverCertificateFile() + serverKeyFile() ...
//   ... its clients trust caFile() and keep verifying certificate and host ...
//
// Files are written once by the constructor (mode 0600, none may exist yet)
// and stay when the object goes away; the folder belongs to the caller.
class TestCertificateAuthority {
 public:
  // Throws std::runtime_error when a key, a certificate or a file cannot be
  // made.
  explicit TestCertificateAuthority(std::filesystem::path folder);

  // The authority's own certificate: the trust anchor clients are given.
  const std::filesystem::path& caFile() const { return caFile_; }
  const std::filesystem::path& serverCertificateFile() const { return serverCertificateFile_; }
  const std::filesystem::path& serverKeyFile() const { return serverKeyFile_; }

 private:
  std::filesystem::path caFile_;
  std::filesystem::path serverCertificateFile_;
  std::filesystem::path serverKeyFile_;
};

}  // namespace halvora::test
