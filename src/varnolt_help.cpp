// Help tree and banner.  The tree is built from a constant table for each
// print and freed right after it.
#include "varnolt_help.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

namespace {

constexpr char kProgramName[] = "VARNOLT";
constexpr char kBuildNumber[] = "260701";
constexpr char kUsageLine[] = "Usage: VARNOLT params (Example: VARNOLT -m 192.168.1.123)";

// The first piece of a name may fill the whole 26-character column. Later pieces get one less, yet
// layoutArgument pads both to 26, so the description column starts at the same place on every
// line.
constexpr int kNameWidthFirst = 26;
constexpr int kNameWidthNext = 25;
// One blank, the 26-character name column and one more blank come before the description, so a
// full line is 28 + 51 = 79 characters and fits an 80-column terminal.
constexpr int kDescriptionWidth = 51;
// The most lines one node can print. layoutText and layoutArgument go on counting past this number
// but store nothing there, so an overlong text loses its end and never writes outside the array.
constexpr std::size_t kSlotCount = 8;
// Has to hold the 28 columns before the description, up to 51 characters of it and the terminating
// zero, 80 bytes in all, so 128 leaves some room.
constexpr std::size_t kSlotSize = 128;

// A node of the tree in preorder: depth 0 is the root, 1 a top-level entry,
// 2 a child of a top-level entry.
struct HelpNodeText {
    // loadArgument uses this directly as an index into an array of three, so a third level of
    // children needs changes there and in helpTableIsTree as well.
    int depth;
    // A node without a name prints no line of its own, but its children are still walked and
    // printed.
    const char* name;
    // Copied to Argument::value and compared as a whole word by findSubArgument. Several nodes may
    // share a key, as "-m" and its child "-m <ip>" do.
    const char* key;
    const char* comment;
    // These lines are laid out below the comment, and only when there is a comment.
    const char* option1;
    const char* option2;
    const char* option3;
};

// This has to be a macro holding a literal: the compiler joins it to the literal in front of it,
// which it could not do with a named constant.
#define IPV4_FORMAT " (format: ###.###.###.###)."
// Expands to three initializers with commas between them, so it fills option1 to option3 at once
// and has to stand last in its table entry.
#define FILTER_LINES                                                     \
    "  -y <n years>  | Filter event logs within n years",                \
        "  -m <n months> | Filter event logs within n months",           \
        "  -d <n days>   | Filter event logs within n days"

// The order carries the structure: a depth 2 entry belongs to the nearest depth 1 entry above it,
// so moving a line can move it to another parent. The entries must match kHelpNodeCount. One too
// many does not compile, and one too few leaves a zeroed entry of depth 0 at the end, which
// helpTableIsTree refuses.
constexpr std::array<HelpNodeText, kHelpNodeCount> kHelpNodes{{
    {0, nullptr, "root", nullptr, nullptr, nullptr, nullptr},
    {1, "-m", "-m", "Gets IPv4 address and MAC.", nullptr, nullptr, nullptr},
    {2, "-m <ip>", "-m", "Sets IPv4 address" IPV4_FORMAT, nullptr, nullptr, nullptr},
    {1, "-a <mac>", "-a", "Sets MAC (format: ##:##:##:##:##:##).", nullptr, nullptr, nullptr},
    {1, "-k", "-k", "Gets subnet mask.", nullptr, nullptr, nullptr},
    {2, "-k <mask>", "-k", "Sets subnet mask" IPV4_FORMAT, nullptr, nullptr, nullptr},
    {1, "-dhcp", "-dhcp", "Gets DHCP status.", nullptr, nullptr, nullptr},
    {2, "-dhcp on", "-dhcp", "Enables DHCP.", nullptr, nullptr, nullptr},
    {2, "-dhcp off", "-dhcp", "Disables DHCP.", nullptr, nullptr, nullptr},
    {1, "-g", "-g", "Gets gateway IP.", nullptr, nullptr, nullptr},
    {2, "-g <gateway>", "-g", "Sets gateway IP" IPV4_FORMAT, nullptr, nullptr, nullptr},
    {1, "-garp on", "-garp", "Enables gratuitous ARP.", nullptr, nullptr, nullptr},
    {2, "-garp off", "-garp", "Disables gratuitous ARP.", nullptr, nullptr, nullptr},
    {1, "-r", "-r", "Performs a BMC cold reset.",
     "Detects if a BMC reset was successfully performed on the IPMI device, use -d after -r.",
     nullptr, nullptr},
    {1, "-fd <option>", "-fd", "Resets to the factory defaults without preserving configurations.",
     "option:  1 | Preserves User configurations",
     "option:  2 | Restores to factory default and default password",
     "option:  3 | Sets user defaults to ADMIN/PELRO"},
    {2, "-fdl", "-fdl", "Resets IPMI to the factory default. (Clean LAN).", nullptr, nullptr,
     nullptr},
    {2, "-fde", "-fde", "Resets IPMI to the factory default. (Clean FRU & LAN).", nullptr, nullptr,
     nullptr},
    {2, "-d", "-d", "Detects if a BMC reset was successfully performed on the IPMI device.",
     "Note that this option can be only used after -r, -fd, -fdl or -fde", nullptr, nullptr},
    {1, "-ver", "-ver", "Gets firmware, BIOS and CPLD versions.", nullptr, nullptr, nullptr},
    {1, "-vlan", "-vlan", "Gets VLAN status.", nullptr, nullptr, nullptr},
    {2, "-vlan on [VLAN tag]", "-vlan", "Enables the VLAN and sets the VLAN tag.",
     "If VLAN tag is not given, it uses the previously saved value.", nullptr, nullptr},
    {2, "-vlan off", "-vlan", "Disables the VLAN.", nullptr, nullptr, nullptr},
    {1, "-selftest", "-selftest", "Gets BMC self test results.", nullptr, nullptr, nullptr},
    {1, "-raw", "-raw", "Sends a RAW IPMI request and prints a response.",
     "Format: NetFn/LUN Cmd [Data1 ... DataN]", nullptr, nullptr},

    {1, nullptr, "-fru", nullptr, nullptr, nullptr, nullptr},
    {2, "-fru info", "info", "Shows FRU area information.", nullptr, nullptr, nullptr},
    {2, "-fru list", "list", "Lists all FRU fields.", nullptr, nullptr, nullptr},
    {2, "-fru cthelp", "cthelp", "Shows the chassis type list.", nullptr, nullptr, nullptr},
    {2, "-fru help", "help", "Shows the FRU field list.", nullptr, nullptr, nullptr},
    {2, "-fru <field>", "<field>", "Gets the value of a FRU field.", nullptr, nullptr, nullptr},
    {2, "-fru <field> <value>", "<field>", "Sets the value of a FRU field.", nullptr, nullptr,
     nullptr},
    {2, "-fru backup <file>", "backup", "Backs up FRU data to a binary file.", nullptr, nullptr,
     nullptr},
    {2, "-fru restore <file>", "restore", "Restores FRU data from a binary file.", nullptr,
     nullptr, nullptr},
    {2, "-fru tbackup <file>", "tbackup", "Backs up FRU data to a text file.", nullptr, nullptr,
     nullptr},
    {2, "-fru trestore <file>", "trestore", "Restores FRU data from a text file.", nullptr,
     nullptr, nullptr},
    {2, "-fru ver <v1> <v2>", "ver", "Gets/Sets the FRU version. (<v1> and <v2> are BCD-format)",
     nullptr, nullptr, nullptr},
    {2, "-fru dmi <$1> ... <$14>", "dmi",
     "Inputs 14 parameters and writes to FRU Chassis/Board/Product fields.",
     "Please use the \"-fru dmi\" command to view the parameters.", nullptr, nullptr},

    {1, nullptr, "-sel", nullptr, nullptr, nullptr, nullptr},
    {2, "-sel info", "info", "Shows SEL information.", nullptr, nullptr, nullptr},
    {2, "-sel list [option]", "list", "Shows SEL records.", FILTER_LINES},
    {2, "-sel del", "del", "Deletes all SEL records.", nullptr, nullptr, nullptr},
    {2, "-sel raw", "raw", "Shows SEL records in raw format.", nullptr, nullptr, nullptr},

    {1, nullptr, "-sdr", nullptr, nullptr, nullptr, nullptr},
    {2, "-sdr [full]", "-sdr", "Shows sensor readings and thresholds.", nullptr, nullptr,
     nullptr},
    {2, "-sdr del <sdr id>", "del", "Deletes an SDR record.", nullptr, nullptr, nullptr},
    {2, "-sdr ver <v1> <v2>", "ver", "Gets/Sets the SDR version. (<v1> and <v2> are BCD-format)",
     nullptr, nullptr, nullptr},

    {1, nullptr, "-nm", nullptr, nullptr, nullptr, nullptr},
    {2, "-nm nmsdr", "nmsdr", "Shows the Node Manager SDR record.", nullptr, nullptr, nullptr},
    {2, "-nm seltime", "seltime", "Gets the ME SEL time.", nullptr, nullptr, nullptr},
    {2, "-nm deviceid", "deviceid", "Gets the ME device ID.", nullptr, nullptr, nullptr},
    {2, "-nm reset", "reset", "Resets the ME.", nullptr, nullptr, nullptr},
    {2, "-nm reset2default", "reset2default", "Resets the ME to the factory defaults.", nullptr,
     nullptr, nullptr},
    {2, "-nm updatemode", "updatemode", "Puts the ME into firmware update mode.", nullptr,
     nullptr, nullptr},
    {2, "-nm selftest", "selftest", "Gets the ME self test results.", nullptr, nullptr, nullptr},
    {2, "-nm listimagesinfo", "listimagesinfo", "Lists the ME firmware images.", nullptr, nullptr,
     nullptr},
    {2, "-nm oemgetpower", "oemgetpower", "Gets the system power consumption.", nullptr, nullptr,
     nullptr},
    {2, "-nm oemgettemp", "oemgettemp", "Gets the system temperature.", nullptr, nullptr,
     nullptr},
    {2, "-nm pstate", "pstate", "Gets the CPU P-state limits.", nullptr, nullptr, nullptr},
    {2, "-nm tstate", "tstate", "Gets the CPU T-state limits.", nullptr, nullptr, nullptr},
    {2, "-nm cpumemtemp", "cpumemtemp", "Gets the CPU and DIMM temperatures.", nullptr, nullptr,
     nullptr},
    {2, "-nm hostcpudata", "hostcpudata", "Gets the host CPU data.", nullptr, nullptr, nullptr},

    {1, "-fan", "-fan", "Gets the fan mode and the supported modes.", nullptr, nullptr, nullptr},
    {2, "-fan <mode>", "-fan", "Sets the fan mode.", nullptr, nullptr, nullptr},
    {1, "-pminfo [full]", "-pminfo", "Shows power supply information.", nullptr, nullptr,
     nullptr},
    {1, "-psfruinfo", "-psfruinfo", "Shows power supply FRU status information.", nullptr,
     nullptr, nullptr},
    {1, "-psrvqinfo", "-psrvqinfo", "Shows battery backup module information.", nullptr, nullptr,
     nullptr},
    {1, "-autodischarge <module> <day>", "-autodischarge",
     "Sets the auto discharge period of a battery backup module.", nullptr, nullptr, nullptr},
    {1, "-discharge <module>", "-discharge", "Starts a discharge of a battery backup module.",
     nullptr, nullptr, nullptr},

    {1, nullptr, "-user", nullptr, nullptr, nullptr, nullptr},
    {2, "-user list", "list", "Lists the BMC users.", nullptr, nullptr, nullptr},
    {2, "-user help", "help", "Shows the user privilege levels.", nullptr, nullptr, nullptr},
    {2, "-user add <user id> <name> <password> <privilege>", "add", "Adds a BMC user.", nullptr,
     nullptr, nullptr},
    {2, "-user del <user id>", "del", "Deletes a BMC user.", nullptr, nullptr, nullptr},
    {2, "-user level <user id> <privilege>", "level", "Sets the privilege of a BMC user.",
     nullptr, nullptr, nullptr},
    {2, "-user setpwd <user id> <password>", "setpwd", "Sets the password of a BMC user.",
     nullptr, nullptr, nullptr},

    {1, nullptr, "-conf", nullptr, nullptr, nullptr, nullptr},
    {2, "-conf download <file>", "download", "Downloads IPMI configuration to a binary file.",
     nullptr, nullptr, nullptr},
    {2, "-conf upload <file> <option>", "upload", "Uploads IPMI configuration from a binary file.",
     "option: -p | Bypass warning message", nullptr, nullptr},
    {2, "-conf tdownload <file>", "tdownload", "Downloads IPMI configuration to a text file.",
     nullptr, nullptr, nullptr},
    {2, "-conf tupload <file> <option>", "tupload", "Uploads IPMI configuration from a text file.",
     "option: -p | Bypass warning message", nullptr, nullptr},

    {1, "-clrint", "-clrint", "Clears the chassis intrusion state.", nullptr, nullptr, nullptr},
    {1, "-reset <index>", "-reset", "Resets the system and boots from the selected device.",
     nullptr, nullptr, nullptr},
    {1, "-soft <index>", "-soft",
     "Shuts down the system softly and boots from the selected device.", nullptr, nullptr,
     nullptr},

    {1, nullptr, "-ipv6", nullptr, nullptr, nullptr, nullptr},
    {2, "-ipv6 mode", "mode", "Gets the IPv6 mode.", nullptr, nullptr, nullptr},
    {2, "-ipv6 mode <mode>", "mode", "Sets the IPv6 mode.", nullptr, nullptr, nullptr},
    {2, "-ipv6 autoconfig", "autoconfig", "Gets the IPv6 auto configuration status.", nullptr,
     nullptr, nullptr},
    {2, "-ipv6 autoconfig on", "autoconfig", "Enables IPv6 auto configuration.", nullptr, nullptr,
     nullptr},
    {2, "-ipv6 autoconfig off", "autoconfig", "Disables IPv6 auto configuration.", nullptr,
     nullptr, nullptr},
    {2, "-ipv6 list", "list", "Lists the IPv6 addresses.", nullptr, nullptr, nullptr},
    {2, "-ipv6 duid", "duid", "Gets the IPv6 DUID.", nullptr, nullptr, nullptr},
    {2, "-ipv6 dns [ip]", "dns", "Gets/Sets the IPv6 DNS server.", nullptr, nullptr, nullptr},
    {2, "-ipv6 add <id> <ip> <prefix>", "add", "Adds a static IPv6 address.", nullptr, nullptr,
     nullptr},
    {2, "-ipv6 remove <id>", "remove", "Removes a static IPv6 address.", nullptr, nullptr,
     nullptr},
    {2, "-ipv6 route", "route", "Gets the IPv6 static router status.", nullptr, nullptr, nullptr},
    {2, "-ipv6 route on", "route", "Enables the IPv6 static routers.", nullptr, nullptr, nullptr},
    {2, "-ipv6 route off", "route", "Disables the IPv6 static routers.", nullptr, nullptr,
     nullptr},
    {2, "-ipv6 route list", "route", "Lists the IPv6 static routers.", nullptr, nullptr, nullptr},
    {2, "-ipv6 route <id> <prefix value> <prefix length> <ip>", "route",
     "Sets an IPv6 static router.", nullptr, nullptr, nullptr},
    {2, "-ipv6 route clear <id>", "route", "Clears an IPv6 static router.", nullptr, nullptr,
     nullptr},

    {1, nullptr, "-nvme", nullptr, nullptr, nullptr, nullptr},
    {2, "-nvme list", "list", "Lists the NVMe drives.", nullptr, nullptr, nullptr},
    {2, "-nvme info", "info", "Shows NVMe drive information.", nullptr, nullptr, nullptr},
    {2, "-nvme rescan", "rescan", "Rescans the NVMe drives.", nullptr, nullptr, nullptr},
    {2, "-nvme locate <HDD name>", "locate", "Locates an NVMe drive by its name.", nullptr,
     nullptr, nullptr},
    {2, "-nvme locate <kvd> <group> <slot>", "locate", "Locates an NVMe drive by its location.",
     nullptr, nullptr, nullptr},
    {2, "-nvme stoplocate <HDD name>", "stoplocate", "Stops locating an NVMe drive by its name.",
     nullptr, nullptr, nullptr},
    {2, "-nvme stoplocate <kvd> <group> <slot>", "stoplocate",
     "Stops locating an NVMe drive by its location.", nullptr, nullptr, nullptr},
    {2, "-nvme smartdata [HDD name]", "smartdata", "Shows the SMART data of the NVMe drives.",
     nullptr, nullptr, nullptr},

    {1, nullptr, "-hka", nullptr, nullptr, nullptr, nullptr},
    {2, "-hka info", "info", "Shows the HKA information.", nullptr, nullptr, nullptr},
    {2, "-hka pause", "pause", "Pauses the HKA updates.", nullptr, nullptr, nullptr},
    {2, "-hka resume", "resume", "Resumes the HKA updates.", nullptr, nullptr, nullptr},
    {2, "-hka refresh", "refresh", "Refreshes the HKA data.", nullptr, nullptr, nullptr},
    {2, "-hka clear", "clear", "Clears the HKA data.", nullptr, nullptr, nullptr},
    {2, "-hka period <sec>", "period", "Sets the time length of a HKA update <limit 1 to 60 sec>.",
     nullptr, nullptr, nullptr},

    {1, nullptr, "-px", nullptr, nullptr, nullptr, nullptr},
    {2, "-px info", "info", "Shows the chassis and node information.", nullptr, nullptr, nullptr},
    {2, "-px info <type>", "info", "Gets information of MCU type. (type: 1 - 3)", nullptr, nullptr,
     nullptr},
    {2, "-px nodeid", "nodeid", "Gets the node ID.", nullptr, nullptr, nullptr},
    {2, "-px systemname [value]", "systemname", "Gets/Sets the system name.", nullptr, nullptr,
     nullptr},
    {2, "-px systempn [value]", "systempn", "Gets/Sets the system part number.", nullptr, nullptr,
     nullptr},
    {2, "-px systemsn [value]", "systemsn", "Gets/Sets the system serial number.", nullptr,
     nullptr, nullptr},
    {2, "-px chassispn [value]", "chassispn", "Gets/Sets the chassis part number.", nullptr,
     nullptr, nullptr},
    {2, "-px chassissn [value]", "chassissn", "Gets/Sets the chassis serial number.", nullptr,
     nullptr, nullptr},
    {2, "-px backplanepn [value]", "backplanepn", "Gets/Sets the backplane part number.", nullptr,
     nullptr, nullptr},
    {2, "-px backplanesn [value]", "backplanesn", "Gets/Sets the backplane serial number.",
     nullptr, nullptr, nullptr},
    {2, "-px nodepn [value]", "nodepn", "Gets/Sets the node part number.", nullptr, nullptr,
     nullptr},
    {2, "-px nodesn [value]", "nodesn", "Gets/Sets the node serial number.", nullptr, nullptr,
     nullptr},

    {1, "-summary", "-summary", "Displays FW and BIOS information.", nullptr, nullptr, nullptr},
    {1, "-hostname [value]", "-hostname", "Gets/Sets the BMC host name.", nullptr, nullptr,
     nullptr},

    {1, nullptr, "-dcmi", nullptr, nullptr, nullptr, nullptr},
    {2, "-dcmi cap", "cap", "Shows the DCMI capabilities.", nullptr, nullptr, nullptr},
    {2, "-dcmi power", "power", "Shows the DCMI power reading.", nullptr, nullptr, nullptr},
    {2, "-dcmi ctl [value]", "ctl", "Gets/Sets the DCMI controller identifier.", nullptr, nullptr,
     nullptr},

    {1, nullptr, "-mel", nullptr, nullptr, nullptr, nullptr},
    {2, "-mel list [option]", "list", "Shows BMC maintenance event log.", FILTER_LINES},
    {2, "-mel download <file>", "download", "Downloads the BMC maintenance event log to a file.",
     nullptr, nullptr, nullptr},
    {2, "-mel clear [0|1]", "clear",
     "Clears a BMC maintenance event log. (without/with log, default is 0)", nullptr, nullptr,
     nullptr},

    {1, "-addrptl [option]", "-addrptl", "Gets/Sets IP address protocol.", "option:  1 | IPv4",
     "option:  2 | IPv6", "option:  3 | Dual"},
    {1, "-lockdown", "-lockdown", "Checks the system's lockdown mode.", nullptr, nullptr,
     nullptr},
    {1, "-lani [option]", "-lani", "Gets/Sets the LAN interface.", nullptr, nullptr, nullptr},
    {1, "-linkstatus", "-linkstatus", "Shows the BMC network link status.", nullptr, nullptr,
     nullptr},

    {1, nullptr, "-sbbfru", nullptr, nullptr, nullptr, nullptr},
    {2, "-sbbfru list", "list", "Lists the SBB mid-plane FRU fields.", nullptr, nullptr, nullptr},
    {2, "-sbbfru <field>", "<field>", "Gets an SBB mid-plane FRU field.", nullptr, nullptr,
     nullptr},
    {2, "-sbbfru <field> <value>", "<field>", "Sets an SBB mid-plane FRU field.", nullptr,
     nullptr, nullptr},
    {1, "-sbbinfo", "-sbbinfo", "Shows the SBB node information.", nullptr, nullptr, nullptr},
}};

#undef IPV4_FORMAT
#undef FILTER_LINES

// The table must describe a tree: the root first, then each node at most
// one level below the one before it.
constexpr bool helpTableIsTree() {
    // loadArgument returns whatever node it placed at depth 0, so the table has to open with the
    // root.
    if (kHelpNodes[0].depth != 0) return false;
    for (std::size_t i = 1; i < kHelpNodes.size(); ++i) {
        const int d = kHelpNodes[i].depth;
        // Going up from 2 to 1 is free, but going down is limited to one step. A depth 2 entry
        // right after the root gives 2 > 0 + 1 and is refused, because loadArgument would find no
        // parent at depth 1 to hang it on. The test for d < 1 also rules out a second root.
        if (d < 1 || d > 2 || d > kHelpNodes[i - 1].depth + 1 || kHelpNodes[i].key == nullptr)
            return false;
        // A named node without a comment would print a bare name, and its option lines would be
        // dropped by layoutArgument.
        if (kHelpNodes[i].name != nullptr && kHelpNodes[i].comment == nullptr) return false;
    }
    return true;
}
// The check runs while compiling, so loadArgument can follow the depths without testing them
// again.
static_assert(helpTableIsTree(), "help table out of shape");

using Slots = std::array<std::array<char, kSlotSize>, kSlotCount>;

// Puts one text into the description column from slot `first` on; returns
// the slot after its last piece.
std::size_t layoutText(Slots& slots, std::size_t first, const char* text) {
    // The loop body runs before the test, so an empty text still takes one slot, which is then a
    // line of blanks when no name stands there. The returned slot may lie beyond kSlotCount; the
    // next text then starts there and is counted without being stored.
    std::size_t slot = first;
    const char* rest = text;
    do {
        // After a cut at a blank, that blank stays at the head of rest, so continuation lines are
        // indented by one character. A non-empty rest yields at least 1, which is what ends this
        // loop.
        const int len = calSplitPoint(rest, kDescriptionWidth);
        if (slot < kSlotCount) {
            char* line = slots[slot].data();
            // A slot that already holds a piece of the name is filled to the 28th column, so the
            // text is simply appended. An empty slot first gets blanks in place of the name.
            if (line[0] != '\0')
                strAppend(line, kSlotSize, std::string(rest, static_cast<std::size_t>(len)).c_str());
            else
                std::snprintf(line, kSlotSize, " %-26s %.*s", "", len, rest);
        }
        ++slot;
        rest += len;
    } while (*rest != '\0');
    return slot;
}

void printArgument(const Argument* arg, bool withOption5) {
    for (const std::string& line : layoutArgument(arg, withOption5)) {
        // The line is written as data and not as a format, so a percent sign in a help text would
        // come out unchanged.
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
    }
}

}  // namespace

// The help word has no node in the table, so its description is kept here for showApplicationInfo.
constexpr char kHelpWordText[] = "Display a list of commands";

const char* printEdition() { return ""; }

// Prefers to cut at the last blank that lets the piece fit, and falls back to a hard cut. With
// "alpha beta gamma" and a width of 8, position 8 is the "t" of "beta", the last blank before it
// is at 5, so the result is 5 and the rest is " beta gamma". Null and empty text give 0, and
// widths below 1 count as 1.
int calSplitPoint(const char* str, int chunkSize) {
    if (str == nullptr) return 0;
    if (chunkSize < 1) chunkSize = 1;
    const std::size_t len = std::strlen(str);
    const std::size_t cs = static_cast<std::size_t>(chunkSize);
    if (len <= cs) return static_cast<int>(len);
    // A word that ends exactly at the width needs no step back, so the piece keeps its full
    // length.
    if (str[cs] == ' ') return chunkSize;
    std::size_t cut = cs;
    while (cut > 0 && str[cut - 1] != ' ') --cut;
    // cut is one past the last blank before position cs; the blank itself
    // stays with the rest, and a blank at position 0 leaves nothing.
    if (cut >= 2) return static_cast<int>(cut - 1);
    // No blank can be used, so the word is cut in the middle at the full width. Returning 0 here
    // would make the callers' loops stand still.
    return chunkSize;
}

// Fills a small grid of lines: first the name down the left column, then the description from the
// top again, so both columns share their lines and the longer one decides how many come back. A
// null node gives no lines.
std::vector<std::string> layoutArgument(const Argument* arg, bool withOption5) {
    Slots slots{};
    // An empty first character marks a slot as unused. layoutText and the final collection both
    // rely on that mark.
    for (auto& s : slots) s[0] = '\0';
    if (arg == nullptr) return {};

    if (arg->name != nullptr) {
        const char* rest = arg->name;
        std::size_t slot = 0;
        // Unlike layoutText, an empty name takes no slot at all, because the test comes before the
        // first piece.
        while (*rest != '\0') {
            // The name "-user add <user id> <name> <password> <privilege>" has a blank at position
            // 26, so its first piece is "-user add <user id> <name>". The remaining 23 characters,
            // starting with that blank, fit the second line whole.
            const int width = slot == 0 ? kNameWidthFirst : kNameWidthNext;
            const int len = calSplitPoint(rest, width);
            // The precision cuts the piece out of the longer text and the width pads it to 26, so
            // layoutText can append to the slot without counting columns.
            if (slot < kSlotCount)
                std::snprintf(slots[slot].data(), kSlotSize, " %-26.*s ", len, rest);
            ++slot;
            rest += len;
        }
    }

    if (arg->comment != nullptr) {
        // The comment starts in slot 0, next to the name, and each option starts on the line after
        // the previous text ends. Passing next along is what keeps them from being appended to one
        // another.
        std::size_t next = layoutText(slots, 0, arg->comment);
        // The fifth line appears just for a node that findSubArgument has matched itself; nodes
        // printed by showArgument leave it out.
        const char* options[] = {arg->option1, arg->option2, arg->option3, arg->option4,
                                 withOption5 ? arg->option5 : nullptr};
        for (const char* option : options)
            if (option != nullptr) next = layoutText(slots, next, option);
    }

    std::vector<std::string> lines;
    // Both columns fill from slot 0 without gaps, so skipping the empty slots only drops the tail
    // and keeps the order.
    for (const auto& s : slots)
        if (s[0] != '\0') lines.emplace_back(s.data());
    return lines;
}

namespace {

// Links the table's nodes into their tree in place.
const Argument* linkHelpTree(std::array<Argument, kHelpNodeCount>& nodes) {
    // The last node placed at each depth; placing a node clears the deeper
    // entries, so a set entry is always a child of the current parent.
    std::array<Argument*, 3> lastAtDepth{};
    for (std::size_t i = 0; i < kHelpNodes.size(); ++i) {
        const HelpNodeText& t = kHelpNodes[i];
        Argument* node = &nodes[i];
        *node = Argument{};
        node->name = t.name;
        node->value = t.key;
        node->comment = t.comment;
        node->option1 = t.option1;
        node->option2 = t.option2;
        node->option3 = t.option3;
        const std::size_t depth = static_cast<std::size_t>(t.depth);
        if (depth > 0) {
            if (lastAtDepth[depth] != nullptr)
                lastAtDepth[depth]->next = node;
            else
                lastAtDepth[depth - 1]->subArgument = node;
        }
        lastAtDepth[depth] = node;
        for (std::size_t d = depth + 1; d < lastAtDepth.size(); ++d) lastAtDepth[d] = nullptr;
    }
    return lastAtDepth[0];
}

}  // namespace

const Argument* loadArgument() {
    // The tree is fixed: it is linked once, in static storage, at its first use.
    static std::array<Argument, kHelpNodeCount> nodes;
    static const Argument* const root = linkHelpTree(nodes);
    return root;
}

// Prints in table order. Siblings are handled by the loop and only children by recursion, so the
// call depth stays at the number of tree levels.
void showArgument(const Argument* arg) {
    for (; arg != nullptr; arg = arg->next) {
        if (arg->name != nullptr) printArgument(arg, false);
        showArgument(arg->subArgument);
    }
}

// Compares keys down the whole tree and prints each hit. The children of a node that does not
// match are searched too, so a word such as "info" prints the info line of every group that has
// one.
void findSubArgument(const Argument* arg, const char* targetArg) {
    for (; arg != nullptr; arg = arg->next) {
        // A null target matches nothing, so the walk finishes without printing.
        if (arg->value != nullptr && targetArg != nullptr &&
            std::strcmp(arg->value, targetArg) == 0) {
            if (arg->name != nullptr) printArgument(arg, true);
            // A hit with children prints its whole branch without comparing their keys and ends
            // the search of this sibling list. A hit without children lets the loop go on, because
            // later siblings may have the same key, as the several "route" entries do. The word
            // "root" matches the unnamed root and so prints everything.
            if (arg->subArgument != nullptr) {
                showArgument(arg->subArgument);
                return;
            }
        } else {
            findSubArgument(arg->subArgument, targetArg);
        }
    }
}

// A nonzero invalidCmd replaces the version and usage lines with an error line. The help hint
// follows in both cases.
void showApplicationInfo(int invalidCmd) {
    if (invalidCmd) {
        std::printf("Invalid command\n\n");
    } else {
        // The edition text follows the version with no blank between them.
        std::printf("%s Version %s%s (Build %s)\n", kProgramName, kProgramVersion, printEdition(),
                    kBuildNumber);
        std::printf("%s\n", kUsageLine);
    }
    // Uses the same column widths as layoutArgument, so this line stands flush with the tree when
    // printAllArgument is called after it.
    std::printf(" %-26s %s\n", "-help", kHelpWordText);
}

void printAllArgument() { showArgument(loadArgument()); }

void printSubArgument(const char* targetArg, int invalidCmd) {
    if (invalidCmd) std::printf("Invalid command\n\n");
    std::printf("Command: %s\n", targetArg != nullptr ? targetArg : "");
    std::printf("Command(s):\n");
    findSubArgument(loadArgument(), targetArg);
}
