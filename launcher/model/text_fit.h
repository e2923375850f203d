// Fitting text into a width without a drawing library: the caller measures.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// How wide a text would be drawn, in the caller's units.
using TextMeasure = std::function<float(std::string_view text)>;

// `text` when it fits `max_width`; else "…" followed by the longest end of the text that fits
// with it, cut only between UTF-8 characters (a long path keeps its file name); "…" alone when
// no end fits.
std::string qel_ellipsize_front(std::string_view text, float max_width, const TextMeasure& measure);
