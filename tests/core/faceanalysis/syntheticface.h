#pragma once
// A synthetic 70-landmark face in scan model space (x forward, y towards the chin,
// z towards the subject's left; mm) whose measures are known by construction:
//   - landmarks 0, 36, 39, 42, 45, 16 at z = -75, -45, -15, 15, 45, 75: five eye widths of 30;
//   - forehead 68 at y = -90, brow heads 21, 22 at y = -30, nose base 33 at y = 30,
//     chin 8 at y = 90: three courts of 60;
//   - right outer eye corner 36 with legs to 37 and 41 at right angles in its x plane;
//   - nose tip 30 = nose base 33 + (4, -3, 0): a 3-4-5 triangle, distance 5.
#include <glm/glm.hpp>

#include <vector>

inline std::vector<glm::vec3> syntheticFace() {
    std::vector<glm::vec3> L(70);
    for (int i = 0; i <= 16; ++i) {
        const float t = float(i) / 16.0f;
        const float s = std::sin(float(M_PI) * t);
        L[size_t(i)] = glm::vec3(-40.0f + 60.0f * s, 10.0f + 80.0f * s, -75.0f + 150.0f * t);
    }
    const glm::vec3 rest[] = {
        {15, -32, -60}, {18, -36, -50}, {20, -38, -40}, {21, -36, -30}, {22, -30, -15},   // 17-21
        {22, -30, 15},  {21, -36, 30},  {20, -38, 40},  {18, -36, 50},  {15, -32, 60},    // 22-26
        {20, -20, 0},   {25, -10, 0},   {30, 0, 0},     {34, 27, 0},                      // 27-30
        {22, 28, -12},  {25, 29, -6},   {30, 30, 0},    {25, 29, 6},    {22, 28, 12},     // 31-35
        {5, -10, -45},  {8, -15, -40},  {8, -15, -20},  {5, -10, -15},  {8, -5, -20},  {8, -5, -40},  // 36-41
        {5, -10, 15},   {8, -15, 20},   {8, -15, 40},   {5, -10, 45},   {8, -5, 40},   {8, -5, 20},   // 42-47
        {15, 55, -25},  {20, 50, -15},  {23, 48, -6},   {24, 50, 0},    {23, 48, 6},   {20, 50, 15},  // 48-53
        {15, 55, 25},   {20, 60, 15},   {22, 63, 6},    {23, 65, 0},    {22, 63, -6},  {20, 60, -15}, // 54-59
        {17, 55, -20},  {21, 54, -6},   {22, 54, 0},    {21, 54, 6},    {17, 55, 20},  {21, 56, 6},   // 60-65
        {22, 56, 0},    {21, 56, -6},                                                                 // 66-67
        {25, -90, 0},   {33, 24, 0},                                                                  // 68, 69
    };
    for (int i = 17; i < 70; ++i) L[size_t(i)] = rest[i - 17];
    return L;
}
