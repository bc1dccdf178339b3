// Shared by the point-sprite vertex stages: colour codes and the depth bias that lets a
// point win the depth test against the surface it lies on.
//   colour codes: 0 transparent, 1 (0, 240, 117), 2 (0, 124, 195), other (239, 155, 160)
uniform bool isOrth = false;

vec4 codeColor(int code) {
    if (code == 0) return vec4(0.0);
    if (code == 1) return vec4(0.0, 240.0, 117.0, 255.0) / 255.0;
    if (code == 2) return vec4(0.0, 124.0, 195.0, 255.0) / 255.0;
    return vec4(239.0, 155.0, 160.0, 255.0) / 255.0;
}

// Clip position divided by w, pulled towards the viewer: 0.0005 in orthographic and
// 0.0000005 in perspective projection.
vec4 biasedPoint(vec4 clip) {
    vec4 p = clip / clip.w;
    p.z -= isOrth ? 0.0005 : 0.0000005;
    return p;
}
