shader "Demo/Sepia"
#version 300 es
// The demo's own shader: the main texture in sepia tones, tinted by the
// material's "_Color" (the posters of the 3D corner).
precision mediump float;
in vec4 v_color;
in vec2 v_uv0;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 o_color;
void main() {
    vec4 c = texture(_MainTex, v_uv0) * v_color * _Color;
    float g = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    o_color = vec4(g * vec3(1.07, 0.74, 0.43), c.a);
}
