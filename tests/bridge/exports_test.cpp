// SPDX-License-Identifier: MIT
// The library's dynamic symbol table holds the exports of pyxalink.h and nothing else, each in
// the version node PYXALINK_1, the board handles in PYXALINK_1.1.
#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Returns what the command wrote to standard output. A pipe that cannot be opened gives an empty
// string and the exit status is not looked at, so a failed tool shows up as a failed comparison in
// the caller.
std::string run(const std::string& command) {
    std::string out;
    // The deleter closes the pipe on every way out; unique_ptr does not call it for a null
    // pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

TEST(SymbolTable, DynamicSymbolsAreExactlyThePublicInterface) {
    // Undefined symbols have no address column, so leaving them out keeps each line at the three
    // fields the loop reads.
    std::istringstream lines(run("nm -D --defined-only '" PYXALINK_LIBRARY_FILE "'"));
    std::set<std::string> symbols;
    std::set<std::string> nodes;
    std::set<std::string> handleSymbols;
    std::set<std::string> versions;
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        if (type == "A") { // a version node's own entry
            nodes.insert(name.substr(0, name.find('@')));
            continue;
        }
        // "@@" marks a symbol's default version: "Pyxa_ReadPort@@PYXALINK_1" splits at 13 into the
        // name and "PYXALINK_1". Without "@@" the whole text is kept as the name and the version
        // becomes "(none)", which fails the check on versions below.
        const std::size_t at = name.find("@@");
        const std::string version = at == std::string::npos ? "(none)" : name.substr(at + 2);
        symbols.insert(name.substr(0, at));
        if (version == "PYXALINK_1.1")
            handleSymbols.insert(name.substr(0, at));
        else
            versions.insert(version);
    }
    EXPECT_EQ(nodes, (std::set<std::string>{"PYXALINK_1", "PYXALINK_1.1"}));
    EXPECT_EQ(versions, std::set<std::string>{"PYXALINK_1"});
    const std::set<std::string> handles = {
        "Pyxa_BoardOpen",
        "Pyxa_BoardClose",
        "Pyxa_BoardGetLastError",
        "Pyxa_BoardGetDevicePath",
        "Pyxa_BoardSetI2CDeviceAddress",
        "Pyxa_BoardSetI2CHWAddress",
        "Pyxa_BoardWriteI2C",
        "Pyxa_BoardReadI2C",
        "Pyxa_BoardWriteI2CWord",
        "Pyxa_BoardReadI2CWord",
        "Pyxa_BoardWritePort",
        "Pyxa_BoardReadPort",
    };
    EXPECT_EQ(handleSymbols, handles);

    // The last three are CPyxalink's complete and base object constructors and its copy
    // assignment, under their mangled C++ names.
    const std::set<std::string> expected = {
        "Pyxa_OpenUsbDevice",   "Pyxa_CloseUsbDevice", "Pyxa_SetI2CDeviceAddress",
        "Pyxa_SetI2CHWAddress", "Pyxa_WriteI2C",       "Pyxa_ReadI2C",
        "Pyxa_WriteI2CWord",    "Pyxa_ReadI2CWord",    "Pyxa_WritePort",
        "Pyxa_ReadPort",        "Pyxa_Install",        "Pyxa_ListDevices",
        "Pyxa_OpenDevice",      "Pyxa_GetLastError",   "Pyxa_GetDevicePath",
        "Pyxa_SetLogHandler",   "fnPyxalink",          "nPyxalink",
        "_ZN9CPyxalinkC1Ev",    "_ZN9CPyxalinkC2Ev",   "_ZN9CPyxalinkaSERKS_",
    };
    std::set<std::string> all = expected;
    all.insert(handles.begin(), handles.end());
    // Equality fails on a missing export as well as on an extra one, so a new export needs an
    // entry in one of the two lists.
    EXPECT_EQ(symbols, all);

    // pyxalink(3) describes every one of them.
    std::ifstream page(PYXALINK_MAN_PAGE);
    ASSERT_TRUE(page) << PYXALINK_MAN_PAGE;
    const std::string text{std::istreambuf_iterator<char>(page), {}};
    for (const std::string& symbol : all) {
        // rfind from position 0 matches only a prefix, so the three mangled names all look for the
        // one CPyxalink entry.
        const std::string name = symbol.rfind("_ZN9CPyxalink", 0) == 0 ? "CPyxalink" : symbol;
        // Each described under a tag of its own: ".B name" or ".BI name( ...".
        EXPECT_TRUE(text.find("\n.B " + name) != std::string::npos ||
                    text.find("\n.BI " + name + "(") != std::string::npos)
            << name << " is not described in pyxalink(3)";
    }
}

TEST(SymbolTable, LibraryCarriesItsSoname) {
    // The closing bracket keeps a longer name, such as one ending in .so.10, from matching.
    EXPECT_NE(run("readelf -d '" PYXALINK_LIBRARY_FILE "'").find("[libpyxalink.so.1]"),
              std::string::npos);
}

TEST(SymbolTable, UnusedExportsBehaveAsDocumented) {
    EXPECT_EQ(fnPyxalink(), 42);
    EXPECT_EQ(nPyxalink, 0);
    CPyxalink a;
    CPyxalink b;
    // The assignment must return a reference to its left operand, not a copy.
    EXPECT_EQ(&(a = b), &a);
}

} // namespace
