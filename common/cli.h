#pragma once
// The command line of the project's tools and programs: `--help` (or `-h`)
// prints the usage on standard output and ends with 0, as `--version` prints
// "<program> <version>" for a program that has a version; an option the tool
// does not know, an option without its value, or too few or too many
// arguments end it with 2 and a message on standard error, before it has
// done anything. `--` ends the options (a folder named "-x" can follow it).
// Header only: the build tools that make sources use it too.
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::cli {

struct Usage {
    std::string_view program;   // "vlm_make_demo"
    std::string_view synopsis;  // "FOLDER [--systems N --games M]", after the name
    std::string_view about;     // what it does: lines ending in '\n'
    std::string_view version{};  // "1.0.2": answered to --version; empty: no such option
};

// An option the tool knows: "--systems"; with a value it takes the next
// argument (or "--systems=5").
struct Option {
    std::string_view name;
    bool takes_value = false;
};

struct Arguments {
    std::map<std::string, std::string, std::less<>> options;  // given ones; "" for a switch
    std::vector<std::string> positional;
};

inline std::string usage_text(const Usage& usage) {
    std::string text = "usage: ";
    text += usage.program;
    if (!usage.synopsis.empty()) {
        text += ' ';
        text += usage.synopsis;
    }
    text += '\n';
    if (!usage.about.empty()) {
        text += '\n';
        text += usage.about;
        if (text.back() != '\n') text += '\n';
    }
    return text;
}

// A refusal after the parse (a value that is not a number, and such): the
// message on standard error; the exit code to end with.
inline int refuse(const Usage& usage, const std::string& why) {
    std::fprintf(stderr, "%.*s: %s\nTry '%.*s --help' for more information.\n", int(usage.program.size()),
                 usage.program.data(), why.c_str(), int(usage.program.size()), usage.program.data());
    return 2;
}

// What the command line says: the arguments, or the exit code the tool
// ends with now (0 after --help, 2 after a refusal, both already printed).
struct Outcome {
    std::optional<Arguments> arguments;
    int exit_code = 0;
};

inline Outcome parse(int argc, const char* const* argv, const Usage& usage, std::span<const Option> known,
                     std::size_t min_positional, std::size_t max_positional) {
    auto refused = [&](const std::string& why) { return Outcome{std::nullopt, refuse(usage, why)}; };
    Arguments out;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            out.positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            const std::string text = usage_text(usage);
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
            return Outcome{std::nullopt, 0};
        }
        if (arg == "--version" && !usage.version.empty()) {
            std::printf("%.*s %.*s\n", int(usage.program.size()), usage.program.data(), int(usage.version.size()),
                        usage.version.data());
            std::fflush(stdout);
            return Outcome{std::nullopt, 0};
        }
        const auto equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const Option* option = nullptr;
        for (const Option& o : known)
            if (o.name == name) option = &o;
        if (!option) return refused("unknown option '" + std::string(name) + "'");
        if (!option->takes_value) {
            if (equals != std::string_view::npos) return refused("option '" + std::string(name) + "' takes no value");
            out.options[std::string(name)] = "";
        } else if (equals != std::string_view::npos) {
            out.options[std::string(name)] = std::string(arg.substr(equals + 1));
        } else if (i + 1 < argc) {
            out.options[std::string(name)] = argv[++i];
        } else {
            return refused("option '" + std::string(name) + "' needs a value");
        }
    }
    if (out.positional.size() < min_positional)
        return refused(out.positional.empty() ? std::string("missing argument") : std::string("too few arguments"));
    if (out.positional.size() > max_positional)
        return refused(max_positional == 0 ? "takes no arguments, was given '" + out.positional.front() + "'"
                                          : "too many arguments");
    return Outcome{std::move(out), 0};
}

}  // namespace vlm::cli
