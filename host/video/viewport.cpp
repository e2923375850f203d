// The aspect-fit rule shared by both backends, and the settings they read.
#include <algorithm>
#include <cmath>

#include "host/video/output.h"

OutputBackendOps g_output_ops = {};
VideoSettings g_video_settings = {0, 0, 0, kOutputSdl, 0, 0, 1, 0, nullptr};
VideoTitle g_video_title = {256, 224, 0, 60.098811862, nullptr, nullptr, nullptr};

static SwapIntervalChooser g_swap_chooser = nullptr;

void SetSwapIntervalChooser(SwapIntervalChooser chooser) { g_swap_chooser = chooser; }

int VideoChooseSwapInterval(void) {
  if (g_swap_chooser) return g_swap_chooser();
  if (g_video_settings.disable_frame_delay) return 0;
  if (g_video_settings.vsync == 0) return 0;
  return g_video_settings.vsync == 2 ? -1 : 1;
}

void VideoApplySwapInterval(int interval) {
  GlSetSwapInterval(interval);
  if (g_output_ops.apply_vsync) g_output_ops.apply_vsync(interval);
}

ViewportRect FitViewport(int frame_w, int frame_h, int window_w, int window_h, int aspect_index, int ignore_aspect) {
  ViewportRect rect = {0, 0, std::max(window_w, 1), std::max(window_h, 1)};
  if (ignore_aspect || frame_w < 1 || frame_h < 1 || window_w < 1 || window_h < 1) return rect;
  // Pixel aspect as numerator / denominator: 4:3, 8:7 (square pixels), 1:1 (square frame).
  static const int kNumerator[3] = {7, 1, 7};
  static const int kDenominator[3] = {6, 1, 8};
  if (aspect_index < 0 || aspect_index > 2) aspect_index = 0;
  double shown_w = double(kNumerator[aspect_index]) * frame_w / kDenominator[aspect_index];
  double scale = std::min(window_w / shown_w, double(window_h) / frame_h);
  int w = int(scale * shown_w + 0.5);
  int h = int(scale * frame_h + 0.5);
  // A leftover no larger than one scaled source pixel becomes picture, not a bar.
  int slack_w = window_w - w, slack_h = window_h - h;
  if (slack_w > 0 && slack_w <= int(std::ceil(double(window_w) / frame_w))) w = window_w;
  if (slack_h > 0 && slack_h <= int(std::ceil(double(window_h) / frame_h))) h = window_h;
  rect.x = (window_w - w) / 2;
  rect.y = (window_h - h) / 2;
  rect.w = w;
  rect.h = h;
  return rect;
}
