#pragma once
// Uniform setters by name for the bound program of a pass, taking glm values. A name the
// program does not have (the linker drops unused uniforms) is skipped silently, as GL does
// for location -1.
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

class ProgramUniforms {
public:
    ProgramUniforms(QOpenGLShaderProgram& program, QOpenGLFunctions_4_5_Core& gl) : p_(program), f_(gl) {}

    void set(const char* name, const glm::mat4& m) { f_.glUniformMatrix4fv(loc(name), 1, GL_FALSE, glm::value_ptr(m)); }
    void set(const char* name, const glm::mat3& m) { f_.glUniformMatrix3fv(loc(name), 1, GL_FALSE, glm::value_ptr(m)); }
    void set(const char* name, const glm::vec4& v) { f_.glUniform4fv(loc(name), 1, glm::value_ptr(v)); }
    void set(const char* name, const glm::vec3& v) { f_.glUniform3fv(loc(name), 1, glm::value_ptr(v)); }
    void set(const char* name, const glm::vec2& v) { f_.glUniform2fv(loc(name), 1, glm::value_ptr(v)); }
    void set(const char* name, float v) { f_.glUniform1f(loc(name), v); }
    void set(const char* name, int v) { f_.glUniform1i(loc(name), v); }
    void setBool(const char* name, bool v) { f_.glUniform1i(loc(name), v ? 1 : 0); }
    void setBool4(const char* name, bool a, bool b, bool c, bool d) {
        f_.glUniform4i(loc(name), a ? 1 : 0, b ? 1 : 0, c ? 1 : 0, d ? 1 : 0);
    }
    void setArray(const char* name, const glm::vec4* values, int count) {
        f_.glUniform4fv(loc(name), count, glm::value_ptr(values[0]));
    }
    void setArray(const char* name, const glm::mat4* values, int count) {
        f_.glUniformMatrix4fv(loc(name), count, GL_FALSE, glm::value_ptr(values[0]));
    }

private:
    GLint loc(const char* name) { return p_.uniformLocation(name); }
    QOpenGLShaderProgram& p_;
    QOpenGLFunctions_4_5_Core& f_;
};
