#version 450 core
// Lines of any width in pixels: each segment (from GL_LINES or GL_LINE_STRIP) becomes a
// screen-space quad "line_width" pixels across, reaching half the width past both ends so
// that the segments of a strip meet without gaps at their joints. The core profile draws
// no rasterised line wider than one pixel. Positions arrive in normalised device
// coordinates (w = 1) from line_v.glsl.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

uniform vec2 viewport_size = vec2(1.0);   // pixels of the viewport drawn into
uniform float line_width = 1.0;           // pixels

void main() {
    vec4 a = gl_in[0].gl_Position;
    vec4 b = gl_in[1].gl_Position;
    vec2 toPixels = 0.5 * viewport_size;
    vec2 d = (b.xy - a.xy) * toPixels;
    float len = length(d);
    // A segment of no length on the screen still shows as a square dot.
    vec2 along = len > 1e-6 ? d / len : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    vec2 half_w = 0.5 * line_width / toPixels;
    vec2 da = along * half_w, dc = across * half_w;
    gl_Position = vec4(a.xy - da + dc, a.z, 1.0); EmitVertex();
    gl_Position = vec4(a.xy - da - dc, a.z, 1.0); EmitVertex();
    gl_Position = vec4(b.xy + da + dc, b.z, 1.0); EmitVertex();
    gl_Position = vec4(b.xy + da - dc, b.z, 1.0); EmitVertex();
    EndPrimitive();
}
