/*
 * Matches a path against a pattern by trying the ways each wildcard can stretch, and remembers the
 * answer for each pair of positions. GlobMatch makes one Matcher per call; Match looks a pair up
 * and leaves new ones to Compute, which calls Match for the shorter remainders. Without the
 * memory, several stars in one pattern could make the number of attempts explode.
 */
#include <vector>

#include "gamepack/gamepack.h"

namespace gs::gamepack {

namespace {

// Folds ASCII letters only and ignores the locale; the bytes of UTF-8 characters pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Holds views of both strings, so it must not outlive them.
class Matcher {
public:
    Matcher(std::string_view p, std::string_view s)
        : m_p(p), m_s(s), m_memo((p.size() + 1) * (s.size() + 1), -1) {}
    bool Run() { return Match(0, 0); }

private:
    bool Match(size_t pi, size_t si) {
        // One row per pattern position, one column per path position, each with an extra cell for
        // the end. With a path of 4 characters, pair (2, 3) is cell 2 * 5 + 3 = 13. -1 means not
        // worked out yet. The vector never grows, so the reference survives the recursion in
        // Compute.
        int8_t& memo = m_memo[pi * (m_s.size() + 1) + si];
        if (memo >= 0) return memo != 0;
        bool r = Compute(pi, si);
        memo = r ? 1 : 0;
        return r;
    }

    bool Compute(size_t pi, size_t si) {
        if (pi == m_p.size()) return si == m_s.size();
        const char c = m_p[pi];
        if (c == '*' && pi + 1 < m_p.size() && m_p[pi + 1] == '*') {
            const size_t rest = pi + 2;
            if (rest == m_p.size()) return true;  // trailing "**": everything below
            if (m_p[rest] == '/') {
                // "**/": no folder, or one whole folder and try again.
                if (Match(rest + 1, si)) return true;
                size_t slash = m_s.find('/', si);
                return slash != std::string_view::npos && Match(pi, slash + 1);
            }
            return Match(rest, si) || (si < m_s.size() && Match(pi, si + 1));
        }
        // The star either ends here or takes one more character and is tried again; it stops at
        // "/" to stay in its segment.
        if (c == '*') return Match(pi + 1, si) || (si < m_s.size() && m_s[si] != '/' && Match(pi, si + 1));
        if (si == m_s.size()) return false;
        if (c == '?') return m_s[si] != '/' && Match(pi + 1, si + 1);
        return Lower(c) == Lower(m_s[si]) && Match(pi + 1, si + 1);
    }

    std::string_view m_p, m_s;
    std::vector<int8_t> m_memo;
};

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view path) { return Matcher(pattern, path).Run(); }

}  // namespace gs::gamepack
