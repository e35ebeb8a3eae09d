// The GLES 2 programs of the EGL renderer: the YUV picture shader with the
// colour adjustment, the overlay text shader, and a quad in window pixels.
#pragma once

#include <GLES2/gl2.h>

#include <string>

// Vertex attributes: 0 position, 1 texture coordinate.
// The YUV picture shader, with the colour adjustment or without it.
std::string YuvFragmentShader(bool colourAdjust);
// Tests put a text in place of the colour-adjusting shader (null: the
// built-in one again).
void GlesReplaceColourShader(const char* text);
const char* OsdFragmentShader();

// Compiles a shader; 0 with the compiler's messages in *log on failure.
GLuint GlesCompileShader(GLenum type, const char* text, std::string* log);
// Links the shared vertex shader with a fragment shader; 0 with the
// messages in *log on failure.
GLuint GlesLinkProgram(const char* fragment, std::string* log);

// Draws a quad covering window pixels [l, r) x [t, b) of a window of height
// winH, with texture coordinates (0,0) at the top left.
void GlesDrawQuad(float l, float t, float r, float b, int winW, int winH);
