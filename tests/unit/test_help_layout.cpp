// Layout and lookup of the help tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varnolt.h"
#include "varnolt_help.h"

namespace {

// A text, the most characters one piece may hold, and the number of characters the next piece
// should take.
struct SplitCase {
    const char* text;
    int chunk;
    int expected;
};

// A text that fits is taken whole. Otherwise the cut falls at the last blank whose index is at
// most the chunk size, and that blank starts the next piece. In the -ipv6 route text the blanks
// sit at 5, 11, 16 and 24, so a chunk of 26 cuts at 24. A blank at index 0 doesn't count: cutting
// there would take nothing, and a caller looping over the pieces would make no progress.
TEST(CalSplitPoint, CutsAtTheLastBlankBeforeTheChunkEnd) {
    const SplitCase cases[] = {
        {"", 26, 0},
        {"-raw", 26, 4},
        {"abcdefghijklmnopqrstuvwxyz", 26, 26},       // exactly the chunk: whole
        {"abcdefghijklmnopqrstuvwxyz0", 26, 26},      // no blank at all: hard cut
        {"abcdefghijklmnopqrstuvwxyz more", 26, 26},  // blank right at the chunk end
        {"-user add <user id> <name> <password> <privilege>", 26, 26},
        {" <password> <privilege>", 25, 23},
        {"-ipv6 route <id> <prefix value> <prefix length> <ip>", 26, 24},
        {" value> <prefix length> <ip>", 25, 23},
        {"Resets to the factory defaults without preserving configurations.", 51, 49},
        {"option:  2 | Restores to factory default and default password", 51, 44},
        {" xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 51, 51},  // blank only at 0
        {"a bcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdef", 51, 1},
        {"abc", 0, 1},  // a chunk below 1 still moves forward
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(calSplitPoint(c.text, c.chunk), c.expected) << '"' << c.text << "\" / " << c.chunk;
}

// Builds a lone node with the fixed key -x and null links. Options left out are null, and the
// layout gives them no line, so a case may set o4 and o5 without the ones before.
Argument node(const char* name, const char* comment, const char* o1 = nullptr,
              const char* o2 = nullptr, const char* o3 = nullptr, const char* o4 = nullptr,
              const char* o5 = nullptr) {
    return Argument{name, "-x", comment, o1, o2, o3, o4, o5, nullptr, nullptr};
}

std::string pad(const std::string& s, std::size_t width) {
    // The comparison comes first because the sizes are unsigned: with a width of 26 and a text of
    // 27 characters, the plain difference would wrap to a huge count.
    return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}
// A line of the layout: name column then description text.
std::string line(const std::string& name, const std::string& text) {
    // The description starts at column 28: one blank, 26 columns of name, one blank. With an empty
    // text the line still carries its padding, so expected lines for name pieces without a
    // description end in blanks.
    return " " + pad(name, 26) + " " + text;
}

// A node with the lines it should produce. The flag withOption5 is passed on to the layout, which
// leaves the fifth option out when it is false.
struct LayoutCase {
    const char* what;
    Argument arg;
    bool withOption5;
    std::vector<std::string> expected;
};

// Name pieces and description pieces fill the same slots from the top, independently of each
// other, so a long name can run beside a short description and the other way round. The
// description and each option that is present start on a slot of their own and are cut at 51
// characters. In the last case five short texts take five slots and the fifth option splits into
// four pieces. Only three slots of the eight remain, so the piece made of d is lost.
TEST(LayoutArgument, PlacesNamePiecesAndDescriptionPieces) {
    const LayoutCase cases[] = {
        {"short name and text", node("-lockdown", "Checks the system's lockdown mode."), false,
         {line("-lockdown", "Checks the system's lockdown mode.")}},
        {"long name continues with the blank it was cut at",
         node("-user add <user id> <name> <password> <privilege>", "Adds a BMC user."), false,
         {line("-user add <user id> <name>", "Adds a BMC user."),
          line(" <password> <privilege>", "")}},
        {"three-piece name",
         node("-ipv6 route <id> <prefix value> <prefix length> <ip>", "Sets a router."), false,
         {line("-ipv6 route <id> <prefix", "Sets a router."), line(" value> <prefix length>", ""),
          line(" <ip>", "")}},
        {"description cut at 51, each option on its own slot",
         node("-fd <option>", "Resets to the factory defaults without preserving configurations.",
              "option:  1 | Preserves User configurations",
              "option:  2 | Restores to factory default and default password",
              "option:  3 | Sets user defaults to ADMIN/PELRO"),
         false,
         {line("-fd <option>", "Resets to the factory defaults without preserving"),
          line("", " configurations."), line("", "option:  1 | Preserves User configurations"),
          line("", "option:  2 | Restores to factory default and"), line("", " default password"),
          line("", "option:  3 | Sets user defaults to ADMIN/PELRO")}},
        {"description longer than two slots under a two-slot name",
         node("-user add <user id> <name> <password> <privilege>",
              "One two three four five six seven eight nine ten eleven twelve thirteen fourteen "
              "fifteen sixteen seventeen"),
         false,
         {line("-user add <user id> <name>", "One two three four five six seven eight nine ten"),
          line(" <password> <privilege>", " eleven twelve thirteen fourteen fifteen sixteen"),
          line("", " seventeen")}},
        {"option5 only where asked for", node("-x", "A.", nullptr, nullptr, nullptr, "D.", "E."),
         false, {line("-x", "A."), line("", "D.")}},
        {"option5 with the lookup layout", node("-x", "A.", nullptr, nullptr, nullptr, "D.", "E."),
         true, {line("-x", "A."), line("", "D."), line("", "E.")}},
        {"more lines than slots are dropped",
         node("-x", "1.", "2.", "3.", "4.", "5.", "6 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa "
                                                  "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb "
                                                  "ccccccccccccccccccccccccccccccccccccc "
                                                  "dddddddddddddddddddd"),
         true,
         {line("-x", "1."), line("", "2."), line("", "3."), line("", "4."), line("", "5."),
          line("", "6 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
          line("", " bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"),
          line("", " ccccccccccccccccccccccccccccccccccccc")}},
    };
    // The label is printed on failure because the rows are otherwise told apart only by their
    // texts.
    for (const LayoutCase& c : cases) EXPECT_EQ(layoutArgument(&c.arg, c.withOption5), c.expected) << c.what;
}

TEST(LayoutArgument, FillsTheSlotWithoutOverrunningIt) {
    // A name of 250 blank-free characters: the first slot takes 26 of them,
    // each later slot 25, and only eight slots exist.
    const std::string longName(250, 'n');
    // Eight slots hold 26 + 7 * 25 = 201 characters, so the last 49 of the 250 are dropped. With
    // no blank in the name, every cut is a hard one at the chunk size.
    const Argument a = node(longName.c_str(), "Text.");
    const std::vector<std::string> lines = layoutArgument(&a, false);
    // This has to stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], line(std::string(26, 'n'), "Text."));
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], line(std::string(25, 'n'), ""));
}

// Walks the siblings in a loop and the children by recursion, so the result includes the nodes
// after the given one, not just its own subtree. A null pointer counts as 0, which ends the
// recursion at a leaf.
int countNodes(const Argument* a) {
    int n = 0;
    for (; a != nullptr; a = a->next) n += 1 + countNodes(a->subArgument);
    return n;
}

TEST(HelpTree, HoldsAllNodesInOrder) {
    const Argument* root = loadArgument();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(loadArgument(), root);  // built once, not per print
    EXPECT_STREQ(root->value, "root");
    EXPECT_EQ(root->name, nullptr);
    EXPECT_EQ(root->next, nullptr);
    EXPECT_EQ(countNodes(root), 148);
    std::vector<std::string> top;
    for (const Argument* a = root->subArgument; a != nullptr; a = a->next) {
        top.push_back(a->value);
        if (a->name != nullptr) {
            EXPECT_NE(a->comment, nullptr) << a->name;
        }
        for (const Argument* c = a->subArgument; c != nullptr; c = c->next) {
            EXPECT_NE(c->comment, nullptr) << c->name;
            EXPECT_EQ(c->subArgument, nullptr) << c->name;
        }
    }
    const std::vector<std::string> expectedTop = {
        "-m", "-a", "-k", "-dhcp", "-g", "-garp", "-r", "-fd", "-ver", "-vlan", "-selftest",
        "-raw", "-fru", "-sel", "-sdr", "-nm", "-fan", "-pminfo", "-psfruinfo", "-psrvqinfo",
        "-autodischarge", "-discharge", "-user", "-conf", "-clrint", "-reset", "-soft", "-ipv6",
        "-nvme", "-hka", "-px", "-summary", "-hostname", "-dcmi", "-mel", "-addrptl", "-lockdown",
        "-lani", "-linkstatus", "-sbbfru", "-sbbinfo"};
    EXPECT_EQ(top, expectedTop);
}

// Returns what the lookup writes to standard output. The capture has to begin before the call and
// be fetched after it, because the test library allows only one capture of a stream at a time. A
// nonzero second argument puts the invalid command heading in front.
std::string helpOf(const char* word, int invalid) {
    testing::internal::CaptureStdout();
    printSubArgument(word, invalid);
    return testing::internal::GetCapturedStdout();
}

// A match on a command also prints its children, while a match on a child prints neither its
// parent nor its siblings: -fdl comes without -fde. A failed lookup gives no error text, so its
// output ends after the headings.
TEST(HelpLookup, PrintsTheMatchedNodeAndItsChildren) {
    EXPECT_EQ(helpOf("-garp", 0),
              "Command: -garp\nCommand(s):\n" + line("-garp on", "Enables gratuitous ARP.") + "\n" +
                  line("-garp off", "Disables gratuitous ARP.") + "\n");
    // Found below "-fd <option>": only the node itself.
    EXPECT_EQ(helpOf("-fdl", 1), "Invalid command\n\nCommand: -fdl\nCommand(s):\n" +
                                     line("-fdl", "Resets IPMI to the factory default. (Clean LAN).") +
                                     "\n");
    // A word without a node prints the two heading lines only.
    EXPECT_EQ(helpOf("-generalfiledownload", 0), "Command: -generalfiledownload\nCommand(s):\n");
    // A sub-word key is never an option word; "info" is not looked up.
    EXPECT_EQ(helpOf("", 0), "Command: \nCommand(s):\n");
}

// The description of -sdr ver is 57 characters long and is cut at the blank at index 45, the last
// one within 51. That blank opens the following line, which is why the expected text there begins
// with it.
TEST(HelpLookup, GroupHasNoLineOfItsOwn) {
    const std::string out = helpOf("-sdr", 0);
    EXPECT_EQ(out, "Command: -sdr\nCommand(s):\n" +
                       line("-sdr [full]", "Shows sensor readings and thresholds.") + "\n" +
                       line("-sdr del <sdr id>", "Deletes an SDR record.") + "\n" +
                       line("-sdr ver <v1> <v2>", "Gets/Sets the SDR version. (<v1> and <v2> are") +
                       "\n" + line("", " BCD-format)") + "\n");
}

// A leading blank in the text column marks the rest of a cut text, and a line without one begins a
// new text. So the note under -d is a separate option of that node, not a continuation of its
// description. The children are laid out one after the other, each with its own name column.
TEST(HelpLookup, FactoryDefaultHelpHasSixLinesThenItsChildren) {
    const std::string out = helpOf("-fd", 0);
    const std::string expected =
        "Command: -fd\nCommand(s):\n" +
        line("-fd <option>", "Resets to the factory defaults without preserving") + "\n" +
        line("", " configurations.") + "\n" + line("", "option:  1 | Preserves User configurations") +
        "\n" + line("", "option:  2 | Restores to factory default and") + "\n" +
        line("", " default password") + "\n" +
        line("", "option:  3 | Sets user defaults to ADMIN/PELRO") + "\n" +
        line("-fdl", "Resets IPMI to the factory default. (Clean LAN).") + "\n" +
        line("-fde", "Resets IPMI to the factory default. (Clean FRU &") + "\n" +
        line("", " LAN).") + "\n" +
        line("-d", "Detects if a BMC reset was successfully performed") + "\n" +
        line("", " on the IPMI device.") + "\n" +
        line("", "Note that this option can be only used after -r,") + "\n" +
        line("", " -fd, -fdl or -fde") + "\n";
    EXPECT_EQ(out, expected);
}

// The invalid form replaces both the version and the usage line, and the two forms share only the
// -help line. Version and build number are compared literally, so changing either in the program
// needs the same change here.
TEST(Banner, PlainAndInvalidForms) {
    testing::internal::CaptureStdout();
    showApplicationInfo(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VARNOLT Version 1.38.0 (Build 260701)\n"
              "Usage: VARNOLT params (Example: VARNOLT -m 192.168.1.123)\n" +
                  line("-help", "Display a list of commands") + "\n");
    testing::internal::CaptureStdout();
    showApplicationInfo(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid command\n\n" + line("-help", "Display a list of commands") + "\n");
}

}  // namespace
