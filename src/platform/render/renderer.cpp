/*
 * Gives a renderer a private copy of its material on demand and destroys that copy with the
 * renderer.
 */
#include "platform/render/renderer.h"

namespace gs {

Renderer::~Renderer() {
    if (Material* own = m_ownMaterial.Get()) Object::DestroyImmediate(own);
}

Material* Renderer::OwnMaterial() {
    Material* shared = material.Get();
    if (!shared) return nullptr;
    // The private copy is already in place, so repeated calls make no further copies.
    if (shared == m_ownMaterial.Get()) return shared;
    if (Material* old = m_ownMaterial.Get()) Object::DestroyImmediate(old);
    Material* copy = Material::CopyOf(*shared);
    copy->SetName(shared->GetName() + " (Instance)");
    m_ownMaterial = Handle<Material>(copy);
    material = m_ownMaterial;
    return copy;
}

}  // namespace gs
