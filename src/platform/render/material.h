#pragma once
// A material: the shader a renderer draws with, by name, and a main colour.
// Renderers and UI graphics hold materials weakly.
#include <string>

#include "platform/core/math.h"
#include "platform/core/object.h"

namespace gs {

class Material final : public Object {
public:
    explicit Material(std::string shaderName = "UI/Default") : shaderName(std::move(shaderName)) {}
    const char* TypeName() const override { return "Material"; }

    std::string shaderName;
    Color color;
};

}  // namespace gs
