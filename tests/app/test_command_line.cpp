// Which calls the command line takes and which open the window: anything but Qt's own options
// is meant for the command line, so a misspelt option is reported instead of opening a window.
#include "app/cli/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CommandLine, QtsOwnOptionsAloneOpenTheWindow) {
    const struct {
        std::vector<std::string> args;
        bool commandLine;
    } cases[] = {
        {{}, false},
        {{"-platform", "offscreen"}, false},
        {{"--platform", "xcb"}, false},
        {{"-style=Fusion", "-reverse"}, false},
        {{"-style", "Fusion", "-widgetcount"}, false},
        {{"-qwindowgeometry", "640x480+0+0", "-stylesheet", "a.qss"}, false},
        {{"--helpx"}, true},
        {{"-x"}, true},
        {{"-reverse", "--bogus"}, true},
        {{"-platform", "offscreen", "download"}, true},
        {{"read-config"}, true},
        {{"-h"}, true},
        {{"--version"}, true},
        {{"--port", "/dev/ttyS0"}, true},
        // The value of a Qt option is not taken for a command.
        {{"-style", "download"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"wolkenbuch"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        std::string line;
        for (const std::string& a : c.args)
            line += a + ' ';
        EXPECT_EQ(isCommandLine(int(argv.size()), argv.data()), c.commandLine) << line;
    }
}
