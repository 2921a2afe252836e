/*
 * Stores a material's properties in one map per kind, looked up by name. The main colour is the
 * exception: "_Color" is routed to the `color` field and never enters the map through SetColor.
 * Reading a missing name returns a default and adds no entry.
 */
#include "platform/render/material.h"

namespace gs {

Texture2D* Material::GetTexture(const std::string& name) const {
    auto it = m_textures.find(name);
    return it == m_textures.end() ? nullptr : it->second.Get();
}

// Setting null keeps the entry, so HasProperty still reports the name.
void Material::SetTexture(const std::string& name, Texture2D* texture) { m_textures[name] = Handle<Texture2D>(texture); }

Color Material::GetColor(const std::string& name) const {
    if (name == "_Color") return color;
    auto it = m_colors.find(name);
    return it == m_colors.end() ? Color() : it->second;
}

void Material::SetColor(const std::string& name, const Color& c) {
    if (name == "_Color")
        color = c;
    else
        m_colors[name] = c;
}

float Material::GetFloat(const std::string& name) const {
    auto it = m_floats.find(name);
    return it == m_floats.end() ? 0.0f : it->second;
}

void Material::SetFloat(const std::string& name, float v) { m_floats[name] = v; }

Vector4 Material::GetVector(const std::string& name) const {
    auto it = m_vectors.find(name);
    return it == m_vectors.end() ? Vector4() : it->second;
}

void Material::SetVector(const std::string& name, const Vector4& v) { m_vectors[name] = v; }

bool Material::HasProperty(const std::string& name) const {
    return name == "_Color" || m_textures.count(name) || m_colors.count(name) || m_floats.count(name) ||
           m_vectors.count(name);
}

// Replaces whole maps instead of merging, so properties that `other` lacks disappear here.
void Material::CopyPropertiesFrom(const Material& other) {
    color = other.color;
    m_textures = other.m_textures;
    m_colors = other.m_colors;
    m_floats = other.m_floats;
    m_vectors = other.m_vectors;
    m_keywords = other.m_keywords;
}

}  // namespace gs
