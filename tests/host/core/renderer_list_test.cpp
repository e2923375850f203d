/*
 * Tests how the renderer list is built from driver names, which labels its entries get, and how it
 * maps a menu index to a choice with an output method. Other tests check the index found for a
 * saved setting and the notice printed when a saved driver is missing. The process-wide list built
 * from SDL is returned as the same pointer on every call, and SelectRenderer writes the setting
 * and sets SDL's render-driver hint.
 */
#include "host/core/renderer_list.h"

#include <cstring>
#include <string>

#include <SDL3/SDL_hints.h>
#include <gtest/gtest.h>

namespace {

RendererList sample_list() {
  // Traced: the empty name, the null name and both GLES names are dropped. opengl moves up behind
  // auto, and the rest keep their order, giving auto, opengl, direct3d11, gpu, software, vulkan.
  const char* drivers[] = {"direct3d11", "opengl", "opengles2", "gpu", "", nullptr, "software", "vulkan", "opengles"};
  RendererList list;
  RendererListBuild(&list, drivers, 9);
  return list;
}

TEST(RendererList, OrderLabelsAndExclusions) {
  RendererList list = sample_list();
  const char* names[] = {"auto", "opengl", "direct3d11", "gpu", "software", "vulkan"};
  const char* labels[] = {"Auto", "OpenGL", "Direct3D 11", "SDL3_GPU", "Software", "Vulkan"};
  ASSERT_EQ(list.count, 6);
  for (int i = 0; i < list.count; ++i) {
    EXPECT_STREQ(list.entries[i].request_name, names[i]);
    EXPECT_STREQ(list.entries[i].label, labels[i]);
    // The labels array holds the same pointers as the entries, not copies of the text.
    EXPECT_EQ(list.labels[i], list.entries[i].label);
  }
  EXPECT_STREQ(RendererLabelFor("metal"), "Metal");
  EXPECT_STREQ(RendererLabelFor("direct3d"), "Direct3D 9");
  EXPECT_STREQ(RendererLabelFor("direct3d12"), "Direct3D 12");
  // An unknown driver name is used as its own label.
  EXPECT_STREQ(RendererLabelFor("wayland-thing"), "wayland-thing");
}

TEST(RendererList, StopsAtTwelveAndSkipsNamesThatDoNotFit) {
  std::string names[14];
  const char* drivers[15];
  // The names array keeps the strings alive for as long as the driver pointers are used.
  for (int i = 0; i < 14; ++i) drivers[i] = (names[i] = "driver" + std::to_string(i)).c_str();
  drivers[14] = "a-render-driver-name-longer-than-31";
  RendererList list;
  RendererListBuild(&list, drivers, 15);
  EXPECT_EQ(list.count, kRendererListMax);
  // auto and opengl fill slots 0 and 1 even though the input has no opengl, so driver0 to driver9
  // take slots 2 to 11 and the rest are cut.
  EXPECT_STREQ(list.entries[11].request_name, "driver9");
  const char* long_one[] = {drivers[14]};
  RendererListBuild(&list, long_one, 1);
  // The name longer than 31 characters is skipped, which leaves only auto and opengl.
  EXPECT_EQ(list.count, 2);
}

TEST(RendererList, ChoiceSetsTheOutputMethod) {
  RendererList list = sample_list();
  struct Case {
    int32_t index;
    const char* name;
    int32_t method;
    bool request;
  } cases[] = {{0, "auto", kOutputSdlRenderer, false},   {1, "opengl", kOutputOpenGl, false},
               {4, "software", kOutputSdlSoftware, false}, {5, "vulkan", kOutputSdlRenderer, true},
               {-1, "auto", kOutputSdlRenderer, false},  {6, "auto", kOutputSdlRenderer, false}};
  for (const Case& c : cases) {
    RendererChoice choice = RendererChoiceFor(&list, c.index);
    EXPECT_STREQ(choice.request_name, c.name) << c.index;
    EXPECT_EQ(choice.output_method, c.method) << c.index;
    EXPECT_EQ(choice.request_driver, c.request) << c.index;
  }
}

TEST(RendererList, IndexOfTheSetting) {
  RendererList list = sample_list();
  struct Case {
    const char* renderer;
    int32_t method;
    int32_t index;
    bool unavailable;
  } cases[] = {{"vulkan", 0, 5, false},     {"metal", 0, 0, true},   {"", kOutputOpenGl, 1, false},
               {"", kOutputSdlSoftware, 4, false}, {"", 0, 0, false}, {nullptr, 0, 0, false},
               {"auto", 2, 0, false},       {"opengl", 0, 1, false}};
  for (const Case& c : cases) {
    // The flag starts as the opposite of the expected value, so each call must write it.
    bool unavailable = !c.unavailable;
    EXPECT_EQ(RendererIndexFor(&list, c.renderer, c.method, &unavailable), c.index) << (c.renderer ? c.renderer : "null");
    EXPECT_EQ(unavailable, c.unavailable) << (c.renderer ? c.renderer : "null");
  }
}

TEST(RendererList, ProcessListFromSdl) {
  const RendererList* list = BuildRendererList();
  ASSERT_GE(list->count, 2);
  EXPECT_STREQ(list->entries[0].request_name, "auto");
  EXPECT_STREQ(list->entries[1].request_name, "opengl");
  for (int i = 2; i < list->count; ++i) {
    // The OpenGL family appears only at slot 1, never again later in the list.
    EXPECT_STRNE(list->entries[i].request_name, "opengl");
    EXPECT_STRNE(list->entries[i].request_name, "opengles2");
    EXPECT_STRNE(list->entries[i].request_name, "opengles");
  }
  EXPECT_EQ(BuildRendererList(), list);
}

TEST(RendererList, MissingRendererFallsBackToAutoWithANotice) {
  ::testing::internal::CaptureStderr();
  // A missing driver gives index 0 and prints one notice, while "auto" prints nothing.
  EXPECT_EQ(CurrentRendererIndex("no-such-driver", 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[video] Renderer 'no-such-driver' is not available in this build; using Auto\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CurrentRendererIndex("auto", 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(RendererList, SelectWritesTheSettingAndRequestsTheDriver) {
  const RendererList* list = BuildRendererList();
  char renderer[32] = "stale";
  int32_t method = -1;
  SelectRenderer(1, renderer, sizeof renderer, &method);
  EXPECT_STREQ(renderer, "opengl");
  EXPECT_EQ(method, kOutputOpenGl);
  // Index 99 is out of range and writes the auto setting.
  SelectRenderer(99, renderer, sizeof renderer, &method);
  EXPECT_STREQ(renderer, "auto");
  EXPECT_EQ(method, kOutputSdlRenderer);
  // The first driver past slot 1 that is not software is used; software is skipped because it
  // takes a method of its own. If no such driver exists, nothing is checked.
  for (int i = 2; i < list->count; ++i) {
    if (!std::strcmp(list->entries[i].request_name, "software")) continue;
    SelectRenderer(i, renderer, sizeof renderer, &method);
    EXPECT_STREQ(renderer, list->entries[i].request_name);
    EXPECT_EQ(method, kOutputSdlRenderer);
    const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint, list->entries[i].request_name);
    break;
  }
}

}  // namespace
