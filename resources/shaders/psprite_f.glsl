#version 450 core
// Round 8-pixel sprites: fragments farther than sqrt(0.15) from the sprite centre, and
// fully transparent points, are dropped.
in vec4 pointColor;
out vec4 fragColor;

void main() {
    vec2 d = gl_PointCoord - vec2(0.5);
    if (dot(d, d) > 0.15 || pointColor.a <= 0.0) discard;
    fragColor = pointColor;
}
