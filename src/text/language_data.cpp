/*
 * Loads id-to-text tables from XML and answers lookups from them. Text comes from the asset
 * manager or from the built-in resources, and LoadTable parses it into the static map it is given.
 * The maps are shared by the whole program and keep their entries until Reset, so a second load
 * adds to what is there. Lookups never trigger a load: before the matching loader has run they
 * return an empty string.
 */
#include "text/language_data.h"

#include <pugixml.hpp>

#include <stdexcept>

#include "assets/asset_manager.h"
#include "platform/bundle/resources.h"

namespace gs {

std::unordered_map<std::string, std::string> CLanguageData::m_tplMap;
std::unordered_map<std::string, std::string> CLanguageData::m_errorMap;
std::unordered_map<std::string, std::string> CLanguageData::m_languageMap;
std::unordered_map<std::string, std::string> CLanguageData::m_configMap;
std::unordered_map<std::string, std::string> CLanguageData::m_taskMap;

namespace {

constexpr const char* kTplFile = "config/language/lang_tpl.xml";
constexpr const char* kErrorFile = "config/language/errorcode.xml";
constexpr const char* kLanguageFile = "config/language/languagedata.xml";
constexpr const char* kConfigResource = "config/language/config_txt";

// The cast gives null both for a missing asset and for one of another type, and both throw here,
// before any table is touched.
std::string BundleText(const char* path) {
    auto* text = dynamic_cast<TextAsset*>(CAssetManager::GetAsset(path, AssetType::TextAsset));
    if (!text) throw std::runtime_error(std::string("CLanguageData: no text asset ") + path);
    return std::string(text->GetText());
}

// Uses find rather than operator[], so asking for an unknown id adds no entry. Callers cannot tell
// an unknown id from one whose text is empty.
std::string Lookup(const std::unordered_map<std::string, std::string>& map, const std::string& id) {
    auto it = map.find(id);
    return it == map.end() ? std::string() : it->second;
}

}  // namespace

void CLanguageData::LoadTable(std::unordered_map<std::string, std::string>& map, const std::string& text,
                              const char* nodePath, const char* valueAttr, bool firstWins, const std::string& source) {
    pugi::xml_document doc;
    // Empty text also fails here, since pugixml demands a document element. The default flags drop
    // comments and whitespace between entries, so neither reaches the element check below; stray
    // text does and throws.
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        throw std::runtime_error("CLanguageData: " + source + ": XML error at offset " + std::to_string(r.offset) +
                                 ": " + r.description());
    pugi::xml_node entries = doc.first_element_by_path(nodePath);
    if (!entries || entries.type() != pugi::node_element) return;
    for (pugi::xml_node child = entries.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            throw std::runtime_error("CLanguageData: " + source + ": only elements may stand between the entries of " +
                                     nodePath);
        pugi::xml_attribute id = child.attribute("id");
        if (!id) throw std::runtime_error("CLanguageData: " + source + ": an entry has no \"id\"");
        // Comes before the value check, so a repeated entry is skipped even when it lacks its
        // value attribute. Entries already in the map from an earlier load count as present too.
        if (firstWins && map.count(id.value())) continue;
        pugi::xml_attribute value = child.attribute(valueAttr);
        if (!value)
            throw std::runtime_error("CLanguageData: " + source + ": entry \"" + id.value() + "\" has no \"" +
                                     valueAttr + "\"");
        // Reached with a known id only when firstWins is false. For the ids a, b, a the third
        // entry throws, and a and b remain in the map.
        if (!map.emplace(id.value(), value.value()).second)
            throw std::runtime_error("CLanguageData: " + source + ": the id \"" + id.value() + "\" is repeated");
    }
}

// The template table is loaded without firstWins, so a second call throws at the first template id
// already held unless Reset has run in between.
void CLanguageData::Initialize() {
    LoadTable(m_tplMap, BundleText(kTplFile), "/root/data", "str", false, kTplFile);
    LoadTable(m_errorMap, BundleText(kErrorFile), "/errorcode", "text", true, kErrorFile);
    InitLanguageData();
}

// Safe to repeat, but ids already loaded keep their old text; changed texts need a Reset first,
// which empties the other tables as well.
void CLanguageData::InitLanguageData() {
    LoadTable(m_languageMap, BundleText(kLanguageFile), "/data", "str", true, kLanguageFile);
}

// Not part of Initialize, so it has to be called separately before GetConfigText can find
// anything. It reads through Resources instead of CAssetManager.
void CLanguageData::InitConfigLanguage() {
    auto* text = Resources::Load<TextAsset>(kConfigResource);
    if (!text) throw std::runtime_error(std::string("CLanguageData: no built-in resource ") + kConfigResource);
    LoadTable(m_configMap, std::string(text->GetText()), "/data", "str", true, kConfigResource);
}

std::string CLanguageData::GetLanguageText(const std::string& strID) { return Lookup(m_languageMap, strID); }
std::string CLanguageData::GetErrorCodeText(const std::string& strID) { return Lookup(m_errorMap, strID); }
std::string CLanguageData::GetTplText(const std::string& strID) { return Lookup(m_tplMap, strID); }
std::string CLanguageData::GetConfigText(const std::string& strID) { return Lookup(m_configMap, strID); }
std::string CLanguageData::GetTaskText(const std::string& strID) { return Lookup(m_taskMap, strID); }

void CLanguageData::Reset() {
    m_tplMap.clear();
    m_errorMap.clear();
    m_languageMap.clear();
    m_configMap.clear();
    m_taskMap.clear();
}

}  // namespace gs
