// The help tree: nodes, their layout and lookup.
#ifndef VARNOLT_VARNOLT_HELP_H
#define VARNOLT_VARNOLT_HELP_H

#include <string>
#include <vector>

// One help-tree node.  Text fields point at constant texts and are not owned;
// subArgument (first child) and next (next sibling) are owned.
struct Argument {
    const char* name;     // option form shown in the left column; null for root and groups
    const char* value;    // lookup key
    const char* comment;  // description
    const char* option1;  // further description lines
    const char* option2;
    const char* option3;
    const char* option4;
    const char* option5;
    Argument* subArgument;
    Argument* next;
};

constexpr int kHelpNodeCount = 148;

// The help tree, built from the table once per process.
const Argument* loadArgument();

void showArgument(const Argument* arg);
void findSubArgument(const Argument* arg, const char* targetArg);

// Length of the next piece of str when it is cut into lines of chunkSize.
int calSplitPoint(const char* str, int chunkSize);

// The lines that one node prints: the name column and the description
// (with option5 where withOption5 is set), at most eight lines.
std::vector<std::string> layoutArgument(const Argument* arg, bool withOption5);

const char* printEdition();

#endif
