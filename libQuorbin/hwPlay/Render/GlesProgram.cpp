/*
 * Builds the shader programs for drawing YUV pictures and overlay text, and draws the textured
 * quads they are used with. Each program pairs one shared vertex shader with a given fragment
 * shader, so all use the same two attribute locations, on which GlesDrawQuad relies. Compiling,
 * linking and drawing need a current GL context, and the caller makes the program current and sets
 * its uniforms and textures before drawing a quad.
 */
#include "hwPlay/Render/GlesProgram.h"

namespace {
// Positions arrive in clip space already; GlesDrawQuad does the conversion from pixels, so no
// matrix is needed.
const char* const kVertexShader = R"(
attribute vec2 aPos;
attribute vec2 aTex;
varying vec2 vTex;
void main() {
    vTex = aTex;
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

// YUV to RGB, then brightness, contrast, saturation and hue in that order.
const char* const kYuvShader = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying vec2 vTex;
uniform sampler2D texY;
uniform sampler2D texU;
uniform sampler2D texV;
uniform float interleaved;
uniform mat3 yuvToRgb;
uniform vec3 yuvOffset;
uniform vec4 colorParam;

vec3 rgbToHsl(vec3 c) {
    float mx = max(max(c.r, c.g), c.b);
    float mn = min(min(c.r, c.g), c.b);
    float l = (mx + mn) * 0.5;
    float d = mx - mn;
    if (d <= 0.0)
        return vec3(0.0, 0.0, l);
    float s = l > 0.5 ? d / (2.0 - mx - mn) : d / (mx + mn);
    float h;
    if (mx == c.r)
        h = (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0);
    else if (mx == c.g)
        h = (c.b - c.r) / d + 2.0;
    else
        h = (c.r - c.g) / d + 4.0;
    return vec3(h / 6.0, s, l);
}

float hueToRgb(float p, float q, float t) {
    t = fract(t);
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

vec3 hslToRgb(vec3 hsl) {
    if (hsl.y <= 0.0)
        return vec3(hsl.z);
    float q = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
    float p = 2.0 * hsl.z - q;
    return vec3(hueToRgb(p, q, hsl.x + 1.0 / 3.0), hueToRgb(p, q, hsl.x),
                hueToRgb(p, q, hsl.x - 1.0 / 3.0));
}

void main() {
    float y = texture2D(texY, vTex).r;
    vec4 c = texture2D(texU, vTex);
    vec2 uv = interleaved > 0.5 ? c.ra : vec2(c.r, texture2D(texV, vTex).r);
    vec3 rgb = clamp(yuvToRgb * (vec3(y, uv) - yuvOffset), 0.0, 1.0);
#ifdef COLOR_ADJUST
    rgb = clamp(rgb * colorParam.x, 0.0, 1.0);
    rgb = (rgb - 0.5) * colorParam.y + 0.5;
    float luma = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    rgb = clamp(mix(vec3(luma), rgb, colorParam.z), 0.0, 1.0);
    if (colorParam.w != 0.0) {
        vec3 hsl = rgbToHsl(rgb);
        hsl.x = fract(hsl.x + colorParam.w);
        rgb = hslToRgb(hsl);
    }
#endif
    gl_FragColor = vec4(rgb, 1.0);
}
)";

// The glyph coverage is read from the texture's alpha channel and scales only the alpha. The
// colour is not premultiplied, so blending has to weight it by source alpha.
const char* const kOsdShader = R"(
precision mediump float;
varying vec2 vTex;
uniform sampler2D coverage;
uniform vec4 color;
void main() {
    gl_FragColor = vec4(color.rgb, color.a * texture2D(coverage, vTex).a);
}
)";

// Only the pointer is stored, so the text must stay alive while it is in place.
const char* g_colourShader = nullptr;  // a replacement of the tests
}  // namespace

std::string YuvFragmentShader(bool colourAdjust)
{
    // The replacement is used as it stands, without the COLOR_ADJUST line, and the plain shader is
    // unaffected by it.
    if (colourAdjust && g_colourShader != nullptr)
        return g_colourShader;
    // The define has to come before the shader text, whose #ifdef tests it. Without it the
    // adjustment is not even compiled, and colorParam goes unused.
    return std::string(colourAdjust ? "#define COLOR_ADJUST\n" : "") + kYuvShader;
}

void GlesReplaceColourShader(const char* text)
{
    g_colourShader = text;
}

const char* OsdFragmentShader()
{
    return kOsdShader;
}

GLuint GlesCompileShader(GLenum type, const char* text, std::string* log)
{
    GLuint shader = glCreateShader(type);
    if (!shader)
        return 0;
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zeroed, so the text is terminated even if GL writes nothing; longer messages are cut to
        // 1023 characters.
        char buf[1024] = {};
        glGetShaderInfoLog(shader, sizeof buf, nullptr, buf);
        *log = buf;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint GlesLinkProgram(const char* fragment, std::string* log)
{
    GLuint vs = GlesCompileShader(GL_VERTEX_SHADER, kVertexShader, log);
    // Skipped when the vertex shader failed, so that its message stays in *log.
    GLuint fs = vs ? GlesCompileShader(GL_FRAGMENT_SHADER, fragment, log) : 0;
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Locations take effect only at linking, so both must be bound before glLinkProgram.
    glBindAttribLocation(program, 0, "aPos");
    glBindAttribLocation(program, 1, "aTex");
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here; they go away with the program, which
    // leaves the caller a single object to delete.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
        *log = buf;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Draws a quad covering window pixels [l, r) x [t, b) of a window of height
// winH, with texture coordinates (0,0) at the top left.
void GlesDrawQuad(float l, float t, float r, float b, int winW, int winH)
{
    // Maps pixels to -1..1: in a window 800 wide, l = 200 gives -0.5. The vertical axis is
    // flipped, as GL counts upwards, so t = 0 gives 1.
    const float x0 = 2.0f * l / winW - 1.0f, x1 = 2.0f * r / winW - 1.0f;
    const float y0 = 1.0f - 2.0f * t / winH, y1 = 1.0f - 2.0f * b / winH;
    // The corners run round the rectangle from the top left, as the triangle fan requires; tex
    // lists its corners in the same order.
    const GLfloat pos[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    const GLfloat tex[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // These are client-side arrays, so no buffer may be bound to GL_ARRAY_BUFFER. The locals
    // suffice because glDrawArrays reads them before it returns.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, pos);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, tex);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}
