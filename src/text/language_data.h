#pragma once
// The game's fixed texts, held in memory as five tables keyed by text id:
// UI language strings, server error-code messages, text templates,
// configuration texts and task texts. Four are filled from small XML files
// (three bundle assets and one built-in package resource); a lookup of an id
// that is not in its table yields the empty string.
//
// The class is not in the scripts' binding surface: scripts reach it only
// through the binding layer's reflection access (text/text_lua.cpp).
// Main thread only.
#include <string>
#include <unordered_map>

namespace gs {

class CLanguageData {
public:
    // The template table, then the error-code table, then the language
    // table. Throws on the first failure (see LoadTable); what was added
    // before stays.
    static void Initialize();
    static void InitLanguageData();
    // The configuration table from the built-in resource
    // "config/language/config_txt".
    static void InitConfigLanguage();

    static std::string GetLanguageText(const std::string& strID);
    static std::string GetErrorCodeText(const std::string& strID);
    static std::string GetTplText(const std::string& strID);
    static std::string GetConfigText(const std::string& strID);
    static std::string GetTaskText(const std::string& strID);

    // Fills `map` from XML text: the children of the element at `nodePath`
    // ("/data", "/root/data"), attribute "id" -> attribute `valueAttr`. With
    // `firstWins` an id already present is skipped; without it a repeated id
    // throws. No such element: nothing changes. Throws std::runtime_error
    // for text that is not well-formed XML and for an entry without "id" or
    // without the value attribute. `source` names the text in messages.
    static void LoadTable(std::unordered_map<std::string, std::string>& map, const std::string& text,
                          const char* nodePath, const char* valueAttr, bool firstWins, const std::string& source);

    static std::unordered_map<std::string, std::string> m_tplMap;
    static std::unordered_map<std::string, std::string> m_errorMap;
    static std::unordered_map<std::string, std::string> m_languageMap;
    static std::unordered_map<std::string, std::string> m_configMap;
    static std::unordered_map<std::string, std::string> m_taskMap;

    // Empties every table (tests).
    static void Reset();
};

}  // namespace gs
