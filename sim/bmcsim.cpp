// bmcsim: runs a program with the simulated IPMI driver and BMC preloaded.
// It checks its own options, hands them to the library in BMCSIM_CONFIG and
// execs the program, so the program's output and exit status pass through.
#include "simcore.h"

#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#ifndef BMCSIM_DEFAULT_BOARD
#define BMCSIM_DEFAULT_BOARD "sim/boards/default.board"
#endif
#ifndef BMCSIM_LIB64
// Without a slash in the name, the dynamic loader looks for a preloaded library along its own
// search path.
#define BMCSIM_LIB64 "libbmcsim.so"
#endif
#ifndef BMCSIM_LIB32
// Empty means that no 32-bit library exists; main then refuses a 32-bit program.
#define BMCSIM_LIB32 ""
#endif

namespace {

constexpr const char kUsage[] =
    "usage: bmcsim [options] -- PROGRAM [ARGS...]\n"
    "Runs PROGRAM with a simulated IPMI driver and BMC.\n"
    "  --board FILE        board file (default: " BMCSIM_DEFAULT_BOARD ")\n"
    "  --set KEY=VALUE     override one board value (hex bytes \"C0 A8 01 02\" or a \"quoted text\")\n"
    "  --reply 'RULE'      \"[ipmb SA] NETFN CMD [DATA...] => CC [DATA...] [| CC [DATA...] ...]\" (hex)\n"
    "  --uid N             real and effective user id the program sees (default 0, root)\n"
    "  --no-device         no IPMI device path opens\n"
    "  --only-path PATH    only this one of /dev/ipmi0, /dev/ipmi/0, /dev/ipmidev/0 opens\n"
    "  --fail OP           fail every driver call OP: setevents | setaddr | send | select | recv\n"
    "  --log FILE          request log, one line per request sent\n"
    "  --reply-log FILE    the reply to each request (\"CC DATA...\"), one line per request\n"
    "  --state-out FILE    write the final board state\n"
    "  --persist           write the final board state back into the --board file\n"
    "  --clock EPOCH       start of the virtual clock (default 1798200000)\n"
    "  --mutate K:KIND     change the reply to request K (from 0): empty | short | half | long |\n"
    "                      long:N | cc:XX | random:SEED\n"
    "  --mutate-all KIND   change every reply the same way\n"
    "  --max-requests N    request limit (default 5000; beyond it exit 97)\n"
    "  --max-sleep SECS    virtual sleep limit (default 100000; beyond it exit 98)\n"
    "  --help              this text\n";

int usageError(const std::string& msg) {
    std::fprintf(stderr, "bmcsim: %s\n(bmcsim --help lists the options)\n", msg.c_str());
    return 2;
}

// Resolves a relative path against the launcher's directory, so that its meaning no longer depends
// on where a later reader of BMCSIM_CONFIG stands. Nothing is normalised: "../x" in /a/b becomes
// "/a/b/../x". If getcwd fails, the path comes back unchanged.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// The program file that execvp would run.
std::string locate(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The "<=" admits an empty last entry, which stands for the current directory. With PATH
    // "/bin:" (size 5), start becomes 5 after the colon, and one more pass tries "./PROGRAM".
    while (start <= dirs.size()) {
        auto colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // Nothing matched: the bare name goes back, and execvp in main reports the error.
    return program;
}

// Looks only at the ELF identification bytes. A file that is unreadable, shorter than these or not
// ELF gives false, so a script gets the 64-bit library.
bool isElf32(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char ident[EI_NIDENT] = {};
    if (!in.read(reinterpret_cast<char*>(ident), sizeof ident)) return false;
    return std::memcmp(ident, ELFMAG, SELFMAG) == 0 && ident[EI_CLASS] == ELFCLASS32;
}

// Joins value to what the variable already holds, behind it if append is set, else in front. An
// unset or empty variable gets value alone, with no stray separator.
void prependEnv(const char* name, const std::string& value, const char* sep, bool append) {
    const char* old = std::getenv(name);
    std::string v = value;
    if (old && *old) v = append ? std::string(old) + sep + value : value + sep + old;
    setenv(name, v.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> options;
    sim::Config cfg;
    int i = 1;
    for (; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (word.rfind("--", 0) != 0) break;  // the program starts here
        std::string name = word, value;
        bool inlineValue = false;
        // Only the first "=" splits, so "--set=KEY=VALUE" yields the name "--set" and the value
        // "KEY=VALUE".
        auto eq = word.find('=');
        if (eq != std::string::npos) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
            inlineValue = true;
        }
        if (!sim::isKnownOption(name)) return usageError("unknown option " + name);
        if (sim::optionTakesValue(name) && !inlineValue) {
            if (i + 1 >= argc) return usageError(name + " needs a value");
            value = argv[++i];
        } else if (!sim::optionTakesValue(name) && inlineValue) {
            return usageError(name + " takes no value");
        }
        // Must come before both uses of value below, so that the check here and the encoded
        // options carry the same path.
        if (name == "--board" || name == "--log" || name == "--reply-log" || name == "--state-out")
            value = absolute(value);
        std::string err;
        // cfg serves the launcher's own checks; the program's side gets the name and value pairs,
        // kept in command-line order.
        if (!sim::applyOption(cfg, name, value, err)) return usageError(err);
        options.emplace_back(name, value);
    }
    if (i >= argc) return usageError("no program to run (bmcsim [options] -- PROGRAM ARGS...)");
    if (cfg.persist && cfg.boardPath.empty()) return usageError("--persist needs --board");

    // Refuse a bad board here, with the launcher's status, rather than inside the program.
    sim::Board board;
    std::string err;
    if (!sim::loadBoardFile(cfg.boardPath.empty() ? BMCSIM_DEFAULT_BOARD : cfg.boardPath, board, err))
        return usageError(err);
    if (!cfg.logPath.empty()) {
        // Truncating empties the log of an earlier run and shows now, before the program starts,
        // whether the file can be written.
        std::ofstream log(cfg.logPath, std::ios::trunc);
        if (!log) return usageError("cannot create the request log " + cfg.logPath);
    }
    if (!cfg.replyLogPath.empty()) {
        std::ofstream log(cfg.replyLogPath, std::ios::trunc);
        if (!log) return usageError("cannot create the reply log " + cfg.replyLogPath);
    }

    // Needed only to inspect the file's ELF class; execvp below does its own search from argv[i].
    const std::string program = locate(argv[i]);
    std::string lib = BMCSIM_LIB64;
    // The loader cannot preload a library of the other ELF class, so the choice must follow the
    // program.
    if (isElf32(program)) {
        lib = BMCSIM_LIB32;
        if (lib.empty()) return usageError(program + " is a 32-bit program and no 32-bit library was built");
    }
    // First in the list, so that its symbols are found before those of other preloaded libraries.
    prependEnv("LD_PRELOAD", lib, ":", false);
    // AddressSanitizer's runtime otherwise stops a program when another library is loaded ahead of
    // it. Appended, because a later setting overrides an earlier one.
    prependEnv("ASAN_OPTIONS", "verify_asan_link_order=0", ":", true);
    setenv("BMCSIM_CONFIG", sim::encodeOptions(options).c_str(), 1);

    // Returns only on failure. argv ends with a null pointer, so its tail from i is already a
    // valid argument list, and the environment set above goes along.
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "bmcsim: cannot run %s: %s\n", argv[i], std::strerror(errno));
    // The status that shells use for a command that is not found.
    return 127;
}
