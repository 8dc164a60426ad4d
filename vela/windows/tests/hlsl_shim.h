/*
 * Supplies small float vectors passed by value, componentwise operators, and free functions in
 * which some are built from others: saturate goes through clamp, clamp through min and max, length
 * through dot. Each function stands below the ones it calls, an order to keep when adding more.
 * Scalar wrappers name std:: explicitly, because an unqualified call would find the wrapper itself
 * and recurse. Since the header is taken once per source file, only one namespace there can hold
 * it.
 */
#pragma once
// Just enough of HLSL's vector types and intrinsics for the shaders' pure functions to
// compile as C++, so that tests can call them. Include <cmath> first, then this inside a
// namespace of its own.

using uint = unsigned int;

// There is no constructor from a single float, so shader code that spreads a scalar over a vector
// does not compile here.
struct float2 {
    float x = 0, y = 0;
    float2() = default;
    float2(float a, float b) : x(a), y(b) {}
};
struct float3 {
    float x = 0, y = 0, z = 0;
    float3() = default;
    float3(float a, float b, float c) : x(a), y(b), z(c) {}
};
struct float4 {
    float x = 0, y = 0, z = 0, w = 0;
    float4() = default;
    float4(float a, float b, float c, float d) : x(a), y(b), z(c), w(d) {}
};

inline float2 operator+(float2 a, float2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline float2 operator-(float2 a, float2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline float2 operator*(float2 a, float2 b) {
    return {a.x * b.x, a.y * b.y};
}
inline float2 operator/(float2 a, float2 b) {
    return {a.x / b.x, a.y / b.y};
}
// The scalar must stand on the right; no overload takes it on the left.
inline float2 operator*(float2 a, float s) {
    return {a.x * s, a.y * s};
}
inline float2 operator/(float2 a, float s) {
    return {a.x / s, a.y / s};
}
inline float4 operator+(float4 a, float4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

inline float abs(float v) {
    return std::fabs(v);
}
inline float2 abs(float2 v) {
    return {std::fabs(v.x), std::fabs(v.y)};
}
// A NaN in a fails the comparison and yields b, so clamp turns a NaN value into lo and saturate
// turns it into 0.
inline float max(float a, float b) {
    return a > b ? a : b;
}
inline float2 max(float2 a, float2 b) {
    return {max(a.x, b.x), max(a.y, b.y)};
}
inline float min(float a, float b) {
    return a < b ? a : b;
}
inline float clamp(float v, float lo, float hi) {
    return min(max(v, lo), hi);
}
inline float saturate(float v) {
    return clamp(v, 0.0f, 1.0f);
}
inline float sign(float v) {
    return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
}
inline float fmod(float a, float b) {
    return std::fmod(a, b);
}
inline float floor(float v) {
    return std::floor(v);
}
// Rounding down makes negative input wrap upwards: -0.25 gives -0.25 - (-1) = 0.75.
inline float frac(float v) {
    return v - std::floor(v);
}
inline float pow(float a, float b) {
    return std::pow(a, b);
}
inline float sqrt(float v) {
    return std::sqrt(v);
}
inline float exp(float v) {
    return std::exp(v);
}
inline float sin(float v) {
    return std::sin(v);
}
inline float cos(float v) {
    return std::cos(v);
}
inline float atan2(float y, float x) {
    return std::atan2(y, x);
}
inline float dot(float2 a, float2 b) {
    return a.x * b.x + a.y * b.y;
}
inline float dot(float3 a, float3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float length(float2 v) {
    return std::sqrt(dot(v, v));
}
inline float4 lerp(float4 a, float4 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
