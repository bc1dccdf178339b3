// Fragments in one colour: "line_color" (white unless set).
uniform vec4 line_color = vec4(1.0);
out vec4 fragColor;

void main() { fragColor = line_color; }
