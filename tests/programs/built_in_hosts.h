#pragma once
// Outside services a program was built to ask, as a user's machine
// reaches them, served from a loopback address of the test's own: the
// program runs in a mount namespace of its own whose /etc/hosts names that
// address for their hosts and whose certificate store trusts the test's
// authority. The shipped program is unchanged and asks its own addresses.
// Needs root (a port below 1024, bind mounts); header only.
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/fs.h"
#include "common/service_endpoints.h"
#include "common/testing/loopback_server.h"

namespace vlm_programs_test {

// Scheme-less host and port of an https address ("https://h:8443/x" gives
// h and 8443); nothing for another scheme.
inline std::optional<std::pair<std::string, std::uint16_t>> https_host(const std::string& address) {
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme)) return std::nullopt;
    std::string host = address.substr(scheme.size());
    host = host.substr(0, host.find('/'));
    std::uint16_t port = 443;
    if (const auto colon = host.find(':'); colon != std::string::npos) {
        port = static_cast<std::uint16_t>(std::stoi(host.substr(colon + 1)));
        host.resize(colon);
    }
    return std::pair{host, port};
}

// `addresses`: built-in service addresses (of ServiceEndpoints::built_in(),
// all https on one port), answered by `handler`. When they cannot be
// served, `server` is empty and `why_not` says why (a reason to skip).
struct BuiltInHosts {
    std::optional<vlm::TempDir> dir;
    std::optional<vlm::testing::TestCertificates> certs;
    std::unique_ptr<vlm::testing::LoopbackServer> server;
    std::filesystem::path hosts, store;
    std::string why_not;

    BuiltInHosts(const std::vector<std::string>& addresses, vlm::testing::HttpHandler handler) {
        if (::geteuid() != 0) {
            why_not = "the test serves the program's own hosts on their own port and binds files in a mount "
                      "namespace: it needs root";
            return;
        }
        std::set<std::string> names;
        std::set<std::uint16_t> ports;
        for (const std::string& address : addresses) {
            auto host = https_host(address);
            if (!host) {
                why_not = "this build's service address " + address + " is not https";
                return;
            }
            names.insert(host->first);
            ports.insert(host->second);
        }
        if (ports.size() != 1) {
            why_not = "this build's service hosts listen on different ports";
            return;
        }
        dir = vlm::TempDir::create("vlm-built-in-hosts").value();
        auto made = vlm::testing::TestCertificates::create(dir->path(), {names.begin(), names.end()});
        if (!made) {
            why_not = made.error().chain();
            return;
        }
        certs = std::move(*made);
        // An address of the loopback range of this test's own.
        const unsigned pid = static_cast<unsigned>(::getpid());
        const std::string address = fmt::format("127.77.{}.{}", pid / 250 % 250 + 1, pid % 250 + 1);
        try {
            server = std::make_unique<vlm::testing::LoopbackServer>(std::move(handler), *certs,
                                                                    vlm::testing::ListenAt{address, *ports.begin()});
        } catch (const std::exception& ex) {
            why_not = ex.what();
            return;
        }
        hosts = dir->path() / "hosts";
        std::ofstream(hosts) << "127.0.0.1 localhost\n" << address << " " << fmt::format("{}", fmt::join(names, " ")) << "\n";
        const vlm::ServiceEndpoints& e = vlm::ServiceEndpoints::built_in();
        store = e.ca_file.empty() ? std::filesystem::path("/etc/ssl/certs/ca-certificates.crt")
                                  : std::filesystem::path(e.ca_file);
    }
    // `argv` started with these servers in place of the real ones.
    std::vector<std::string> wrap(const std::vector<std::string>& argv) const {
        std::vector<std::string> out = {"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                        R"(/bin/mount --bind "$1" /etc/hosts && /bin/mount --bind "$2" "$3" && shift 3 && exec "$@")",
                                        "sh", hosts.string(), certs->ca_file.string(), store.string()};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }
};

}  // namespace vlm_programs_test
