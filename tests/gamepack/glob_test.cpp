/*
 * Checks GlobMatch against a table of patterns, paths and expected results. `*` and `?` stay
 * inside one path segment while `**` crosses slashes, and a match must cover the whole path
 * without regard to case.
 */
#include <gtest/gtest.h>

#include "gamepack/gamepack.h"

namespace gs::gamepack {
namespace {

TEST(GlobMatch, Table) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        {"encodelua/lua/**", "encodelua/lua/update/luagame.lua", true},
        {"encodelua/lua/**", "encodelua/lua/a.lua", true},
        {"encodelua/lua/**", "encodelua/luabase/a.lua", false},
        {"encodelua/lua/*", "encodelua/lua/a.lua", true},
        {"encodelua/lua/*", "encodelua/lua/update/a.lua", false},
        {"*.lua", "a.lua", true},
        {"*.lua", "dir/a.lua", false},
        {"**/*.lua", "a.lua", true},
        {"**/*.lua", "x/y/z/a.lua", true},
        {"**/*.lua", "x/y/z/a.luac", false},
        {"**/icon.png", "ui/icon.png", true},
        {"**/icon.png", "ui/bigicon.png", false},
        {"ui/**/bg.png", "ui/bg.png", true},
        {"ui/**/bg.png", "ui/a/b/bg.png", true},
        {"ui/**/bg.png", "uix/bg.png", false},
        {"ui/**.png", "ui/a/b.png", true},
        {"ui/?.png", "ui/a.png", true},
        {"ui/?.png", "ui/ab.png", false},
        {"ui?a.png", "ui/a.png", false},
        {"UI/Common/*.PNG", "ui/common/Icon.png", true},  // without regard to case
        {"ui/common/icon.png", "ui/common/icon.png", true},
        {"ui/common/icon.png", "ui/common/icon.png.bak", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c*d*e*f*g*h*i*j*k", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"**a**a**a**a**a**b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    // EXPECT_EQ carries on after a mismatch, so one run lists each wrong row.
    for (const Case& c : cases) EXPECT_EQ(GlobMatch(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

}  // namespace
}  // namespace gs::gamepack
