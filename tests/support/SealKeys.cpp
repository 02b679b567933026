// Test keys from the openssl tool, and running tools without a shell.
#include "tests/support/SealKeys.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace fixtures {

int runTool(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

bool ok(const std::vector<std::string>& argv)
{
    std::string ignored;
    return runTool(argv, &ignored) == 0;
}

// A key and a certificate issued by the test CA with the given key usage.
bool issue(const std::string& dir, const std::string& name, const std::string& subject,
           const std::string& usage)
{
    const std::string key = dir + "/" + name + ".key";
    const std::string csr = dir + "/" + name + ".csr";
    const std::string ext = dir + "/" + name + ".ext";
    return writeText(ext, "keyUsage=critical," + usage + "\n") &&
           ok({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
               subject}) &&
           ok({"openssl", "x509", "-req", "-in", csr, "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
               "-CAcreateserial", "-days", "2", "-out", dir + "/" + name + ".pem", "-extfile", ext});
}

}  // namespace

bool makeSealKeys(const std::string& dir, SealKeys& keys)
{
    keys.password = "test-only-pass";
    keys.caCert = dir + "/ca.pem";
    keys.stationCert = dir + "/station.pem";
    keys.stationP12 = dir + "/station.p12";
    keys.noSigningP12 = dir + "/nosign.p12";
    keys.evidenceCert = dir + "/archive.pem";
    keys.evidenceKey = dir + "/archive.key";
    return ok({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out",
               keys.caCert, "-days", "2", "-subj", "/CN=Penvora Test CA", "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}) &&
           issue(dir, "station", "/O=Penvora Tests/CN=Test Station", "digitalSignature,nonRepudiation") &&
           issue(dir, "nosign", "/O=Penvora Tests/CN=Encryption Only", "keyEncipherment") &&
           issue(dir, "archive", "/O=Penvora Tests/CN=Test Archive", "keyEncipherment") &&
           ok({"openssl", "pkcs12", "-export", "-inkey", dir + "/station.key", "-in", keys.stationCert,
               "-certfile", keys.caCert, "-passout", "pass:" + keys.password, "-out", keys.stationP12}) &&
           ok({"openssl", "pkcs12", "-export", "-inkey", dir + "/nosign.key", "-in", dir + "/nosign.pem",
               "-passout", "pass:" + keys.password, "-out", keys.noSigningP12});
}

bool lastSignature(const std::string& pdf, std::string& signedBytes, std::string& der)
{
    static const std::regex range(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
    long long r[4] = {0, 0, 0, 0};
    bool found = false;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), range); it != std::sregex_iterator(); ++it) {
        for (int i = 0; i < 4; ++i)
            r[i] = std::stoll((*it)[i + 1].str());
        found = true;
    }
    if (!found || r[2] + r[3] > static_cast<long long>(pdf.size()) || r[2] <= r[1] + 1)
        return false;
    signedBytes = pdf.substr(0, static_cast<size_t>(r[1])) +
                  pdf.substr(static_cast<size_t>(r[2]), static_cast<size_t>(r[3]));
    const std::string hex = pdf.substr(static_cast<size_t>(r[1]) + 1, static_cast<size_t>(r[2] - r[1] - 2));
    der.clear();
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        der.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // The reserved space is padded with zeros after the signature; DER readers stop at its
    // own length, but the tools are given the signature alone.
    if (der.size() >= 4 && static_cast<unsigned char>(der[0]) == 0x30 &&
        static_cast<unsigned char>(der[1]) == 0x82) {
        const size_t length =
            (static_cast<unsigned char>(der[2]) << 8 | static_cast<unsigned char>(der[3])) + 4;
        if (length <= der.size())
            der.resize(length);
    }
    return true;
}

}  // namespace fixtures
