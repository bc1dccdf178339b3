#version 450 core
// The clip pass of mode none over a model without removed faces: every face record is
// kept, so stream 0 receives the records as they are and the other streams nothing. The
// same capture as the face clip program's "none" rule without its geometry stage.
layout(location = 0) in ivec4 faceRecord;
flat out ivec4 istream1;

void main() { istream1 = faceRecord; }
