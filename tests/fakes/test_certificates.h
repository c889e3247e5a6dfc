#pragma once
// Certificates made at test time (never committed): a CA and a server certificate it signed.
#include <string>
#include <vector>

namespace fakes {

struct TestCertificates {
    std::string caPem;   // the authority a client is told to trust (SSL_CERT_FILE)
    std::string certPem; // the server's certificate
    std::string keyPem;  // the server's private key
};

// P-256 keys, valid from an hour ago for a day; the server certificate names the given DNS names
// and IP addresses as its subject alternative names.
TestCertificates makeTestCertificates(const std::vector<std::string>& dnsNames,
                                      const std::vector<std::string>& ipAddresses);

} // namespace fakes
