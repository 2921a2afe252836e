#pragma once
// A material: the shader a renderer draws with, by name, and its named
// properties (textures, colours, floats, vectors). Renderers and UI
// graphics hold materials weakly.
//
// "_Color" is the main colour (`color`) and "_MainTex" the main texture;
// a shader reads the properties it knows and ignores the others. A shader
// name the built-in set does not know draws in the error shader (magenta).
#include <map>
#include <set>
#include <string>

#include "platform/bundle/assets.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace gs {

class Material final : public Object {
public:
    explicit Material(std::string shaderName = "UI/Default") : shaderName(std::move(shaderName)) {}
    // A new material with `other`'s shader and properties.
    static Material* CopyOf(const Material& other) {
        auto* m = new Material(other.shaderName);
        m->CopyPropertiesFrom(other);
        return m;
    }
    const char* TypeName() const override { return "Material"; }

    std::string shaderName;
    Color color;

    // Unknown names read as the default: no texture, opaque white, 0.
    Texture2D* GetTexture(const std::string& name) const;
    void SetTexture(const std::string& name, Texture2D* texture);
    Color GetColor(const std::string& name) const;
    void SetColor(const std::string& name, const Color& c);
    float GetFloat(const std::string& name) const;
    void SetFloat(const std::string& name, float v);
    Vector4 GetVector(const std::string& name) const;
    void SetVector(const std::string& name, const Vector4& v);
    bool HasProperty(const std::string& name) const;
    // Shader keywords: a shader sees each one it declares as a float uniform
    // of that name, 1 while the keyword is enabled, else 0.
    void EnableKeyword(const std::string& keyword) { m_keywords.insert(keyword); }
    void DisableKeyword(const std::string& keyword) { m_keywords.erase(keyword); }
    bool IsKeywordEnabled(const std::string& keyword) const { return m_keywords.count(keyword) != 0; }
    const std::set<std::string>& shaderKeywords() const { return m_keywords; }
    // Copies every property and keyword of `other` (not its shader).
    void CopyPropertiesFrom(const Material& other);

    Texture2D* mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(Texture2D* t) { SetTexture("_MainTex", t); }

    const std::map<std::string, Handle<Texture2D>>& textures() const { return m_textures; }
    const std::map<std::string, Color>& colors() const { return m_colors; }
    const std::map<std::string, float>& floats() const { return m_floats; }
    const std::map<std::string, Vector4>& vectors() const { return m_vectors; }

private:
    std::map<std::string, Handle<Texture2D>> m_textures;
    std::map<std::string, Color> m_colors;  // every colour but "_Color"
    std::map<std::string, float> m_floats;
    std::map<std::string, Vector4> m_vectors;
    std::set<std::string> m_keywords;
};

}  // namespace gs
