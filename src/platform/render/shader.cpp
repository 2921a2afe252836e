#include "platform/render/shader.h"

namespace gs {

namespace {

// Shared by every shader: vertices come in world space (or screen pixels
// for overlay canvases) and u_viewProj takes them to clip space.
const char* kVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv0;
layout(location = 3) in vec2 a_uv1;
uniform mat4 u_viewProj;
out vec4 v_color;
out vec2 v_uv0;
out vec2 v_uv1;
void main() {
    gl_Position = u_viewProj * vec4(a_position, 1.0);
    v_color = a_color;
    v_uv0 = a_uv0;
    v_uv1 = a_uv1;
}
)";

#define GS_FRAGMENT_HEAD \
    "#version 300 es\n"  \
    "precision mediump float;\n" \
    "in vec4 v_color;\nin vec2 v_uv0;\nin vec2 v_uv1;\nout vec4 o_color;\n" \
    "uniform sampler2D _MainTex;\nuniform vec4 _Color;\nuniform float u_time;\n"

const char* kSpriteDefault = GS_FRAGMENT_HEAD R"(
void main() { o_color = texture(_MainTex, v_uv0) * v_color * _Color; }
)";

const char* kUnlitTexture = GS_FRAGMENT_HEAD R"(
void main() { o_color = texture(_MainTex, v_uv0); }
)";

const char* kUnlitColor = GS_FRAGMENT_HEAD R"(
void main() { o_color = _Color; }
)";

const char* kUiGray = GS_FRAGMENT_HEAD R"(
void main() {
    vec4 c = texture(_MainTex, v_uv0) * v_color * _Color;
    float g = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    o_color = vec4(g, g, g, c.a);
}
)";

// The light band: "_FlowTex" laid over the sprite's own rect of its atlas
// ("_XOffset", "_YOffset", "_WidthRate", "_HeightRate"), tiled by
// "_Tiling".xy and moving along x at "_MoveSpeed" per second, tinted by
// "_FlowlightColor" and scaled by "_AmScale"; added where the image is.
const char* kFlowlight = GS_FRAGMENT_HEAD R"(
uniform sampler2D _FlowTex;
uniform vec4 _FlowlightColor;
uniform float _MoveSpeed;
uniform vec4 _Tiling;
uniform float _AmScale;
uniform float _WidthRate;
uniform float _HeightRate;
uniform float _XOffset;
uniform float _YOffset;
void main() {
    vec4 base = texture(_MainTex, v_uv0) * v_color * _Color;
    vec2 local = (v_uv0 - vec2(_XOffset, _YOffset)) / max(vec2(_WidthRate, _HeightRate), vec2(1e-4));
    vec2 tiling = vec2(_Tiling.x == 0.0 ? 1.0 : _Tiling.x, _Tiling.y == 0.0 ? 1.0 : _Tiling.y);
    vec2 flowUv = local * tiling + vec2(fract(u_time * _MoveSpeed), 0.0);
    vec4 flow = texture(_FlowTex, flowUv);
    float amount = flow.a * max(max(flow.r, flow.g), flow.b) * (_AmScale == 0.0 ? 1.0 : _AmScale);
    o_color = vec4(base.rgb + _FlowlightColor.rgb * _FlowlightColor.a * amount * base.a, base.a);
}
)";

const char* kError = GS_FRAGMENT_HEAD R"(
void main() { o_color = vec4(1.0, 0.0, 1.0, 1.0); }
)";

#undef GS_FRAGMENT_HEAD

}  // namespace

const std::vector<Shader>& Shader::All() {
    static const std::vector<Shader> all = {
        {"Sprites/Default", kSpriteDefault}, {"UI/Default", kSpriteDefault},
        {"Unlit/Texture", kUnlitTexture},    {"Unlit/Color", kUnlitColor},
        {"UI/Unlit/Flowlight", kFlowlight},  {"Custom/UI-Gray", kUiGray},
        {kErrorShaderName, kError},
    };
    return all;
}

const Shader* Shader::Find(std::string_view name) {
    for (const Shader& s : All())
        if (s.name() == name) return &s;
    return nullptr;
}

const Shader& Shader::Error() { return *Find(kErrorShaderName); }

const char* Shader::VertexSource() { return kVertex; }

}  // namespace gs
