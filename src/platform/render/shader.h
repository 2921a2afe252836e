#pragma once
// Shaders by name. The built-in set is written in GLSL ES 3.0:
//   "Sprites/Default"        sprite texture x vertex colour x "_Color"
//   "UI/Default"             the same, for UI graphics
//   "Unlit/Texture"          "_MainTex" as it is
//   "Unlit/Color"            "_Color" as it is
//   "UI/Unlit/Flowlight"     UI with a band of "_FlowTex" light moving over it
//   "Custom/UI-Gray"         UI in grey scale (alpha kept)
//   "Hidden/InternalErrorShader"  magenta: what an unknown name draws with
// Every shader blends with straight alpha. Find() answers only for names of
// the set; a material naming anything else draws in the error shader, and
// the renderer logs a warning once per unknown name.
#include <string>
#include <string_view>
#include <vector>

namespace gs {

struct ShaderSource {
    const char* name;
    const char* fragment;  // body of the fragment shader (the vertex stage is shared)
};

class Shader {
public:
    static constexpr const char* kErrorShaderName = "Hidden/InternalErrorShader";

    // The shader of that name, or null.
    static const Shader* Find(std::string_view name);
    static const Shader& Error();
    static const std::vector<Shader>& All();

    const std::string& name() const { return m_name; }
    const char* fragmentSource() const { return m_fragment; }
    static const char* VertexSource();

    Shader(std::string name, const char* fragment) : m_name(std::move(name)), m_fragment(fragment) {}

private:
    std::string m_name;
    const char* m_fragment;
};

}  // namespace gs
