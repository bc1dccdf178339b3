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

// The 32 soft-tissue points of the synthetic face, placed by hand (same frame), in the
// order of the soft-tissue point table. Every point differs from its neighbours in height
// and depth as well, so that a measure along one axis shows that it ignores the others:
//   - En_r, En_l 30 apart laterally (different height and depth); Ex_r, Ex_l 30 outside;
//   - Sn 10 above St, St 15 above Me' (lip lengths 10 and 15, ratio 1.50);
//   - Sn 3 deeper than Pg'.
inline std::vector<glm::vec3> syntheticSoftTissue() {
    return {
        {20, -100, 0},   // 0 Tri
        {24, -40, 0},    // 1 G
        {22, -25, 0},    // 2 N'
        {25, -12, 0},    // 3 Bn
        {6, -10, -16},   // 4 En_r
        {7, -12, 14},    // 5 En_l
        {4, -8, -46},    // 6 Ex_r
        {3, -7, 44},     // 7 Ex_l
        {10, 5, -40},    // 8 Or_r
        {10, 5, 40},     // 9 Or_l
        {12, 15, -50},   // 10 Zp_r
        {12, 15, 50},    // 11 Zp_l
        {0, 0, -70},     // 12 Zy_r
        {0, 0, 70},      // 13 Zy_l
        {-10, 0, -72},   // 14 T_r
        {-10, 0, 72},    // 15 T_l
        {34, 26, 0},     // 16 Pn
        {20, 25, -17},   // 17 Al_r
        {21, 24, 17},    // 18 Al_l
        {26, 30, 0},     // 19 Sn
        {24, 36, 0},     // 20 Sls
        {25, 45, 0},     // 21 Ls
        {22, 40, 2},     // 22 St
        {15, 55, -25},   // 23 C_r
        {14, 52, 25},    // 24 C_l
        {24, 47, 0},     // 25 Li
        {20, 50, 0},     // 26 Ils
        {23, 52, 1},     // 27 Pg'
        {20, 54, 0},     // 28 Gn'
        {18, 55, -1},    // 29 Me'
        {-12, 2, -74},   // 30 Trg_r
        {-12, 2, 74},    // 31 Trg_l
    };
}
