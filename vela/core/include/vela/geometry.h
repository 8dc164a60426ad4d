#pragma once
// Points, sizes and rectangles. The framework's own positions are logical pixels
// (float); scene records hold device pixels (float); pixel boxes of glyphs and atlas
// tiles are whole device pixels (std::int32_t).

#include <cstdint>

namespace vela {

template <class T>
struct Point {
    T x{};
    T y{};
    friend bool operator==(const Point&, const Point&) = default;
};

template <class T>
struct Size {
    T width{};
    T height{};
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle: its top-left corner and its size.
template <class T>
struct Bounds {
    Point<T> origin{};
    Size<T> size{};
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// One value per corner, clockwise from the top left.
template <class T>
struct Corners {
    T top_left{};
    T top_right{};
    T bottom_right{};
    T bottom_left{};
    friend bool operator==(const Corners&, const Corners&) = default;
};

// One value per edge, clockwise from the top.
template <class T>
struct Edges {
    T top{};
    T right{};
    T bottom{};
    T left{};
    friend bool operator==(const Edges&, const Edges&) = default;
};

}  // namespace vela
