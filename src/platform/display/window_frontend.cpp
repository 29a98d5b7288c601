#include "platform/display/window_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/display/screen_image.h"
#include "platform/sjis.h"

namespace litvis {

namespace {

constexpr int kWidth = GraphicsPlane::kWidth;
constexpr int kHeight = GraphicsPlane::kHeight;
constexpr Uint32 kBlinkMs = 500;

class SdlWindowFrontend : public WindowFrontend {
 public:
  explicit SdlWindowFrontend(SDL_Window* window) : window_(window) {
    SDL_StartTextInput();
  }

  ~SdlWindowFrontend() override {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool ReadLine(const ScreenView& view, LineEditor& editor) override {
    Feed();
    Show(view, /*cursor=*/true);
    for (;;) {
      SDL_Event event;
      if (!NextEvent(view, event)) continue;
      switch (event.type) {
        case SDL_QUIT:
          return false;
        case SDL_TEXTINPUT: {
          const std::string sjis = Utf8ToSjis(event.text.text);
          for (std::size_t i = 0; i < sjis.size();) {
            const std::size_t n =
                IsSjisLeadByte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
            editor.Insert(std::string_view(sjis).substr(i, n));
            i += n;
          }
          Show(view, true);
          break;
        }
        case SDL_KEYDOWN:
          if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
            Show(view, false);
            return true;
          }
          if (event.key.keysym.sym == SDLK_BACKSPACE) {
            editor.Backspace();
            Show(view, true);
          }
          break;
        case SDL_WINDOWEVENT:
          Show(view, true);
          break;
        default:
          break;
      }
    }
  }

  bool WaitKey(const ScreenView& view) override {
    Feed();
    Show(view, true);
    for (;;) {
      SDL_Event event;
      if (!NextEvent(view, event)) continue;
      if (event.type == SDL_QUIT) return false;
      if (event.type == SDL_KEYDOWN || event.type == SDL_TEXTINPUT) return true;
      if (event.type == SDL_WINDOWEVENT) Show(view, true);
    }
  }

  const GrayImage& LastFrame() const override { return frame_; }
  int Scale() const override { return scale_; }
  void SetEventFeeder(std::function<void()> feeder) override { feeder_ = std::move(feeder); }

 private:
  void Feed() {
    if (feeder_) feeder_();
  }

  // The next event, or false after a blink of the cursor with none.
  bool NextEvent(const ScreenView& view, SDL_Event& event) {
    if (SDL_WaitEventTimeout(&event, static_cast<int>(kBlinkMs))) return true;
    cursorOn_ = !cursorOn_;
    Present(view, true);
    return false;
  }

  void Show(const ScreenView& view, bool cursor) {
    frame_ = ComposeScreen(view);
    cursorOn_ = true;
    Present(view, cursor);
  }

  // Paints the frame into the window's surface at the largest whole factor
  // that fits the window, centred, nearest-neighbour.
  void Present(const ScreenView& view, bool cursor) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    scale_ = std::max(1, std::min(surface->w / kWidth, surface->h / kHeight));
    const int left = (surface->w - kWidth * scale_) / 2;
    const int top = (surface->h - kHeight * scale_) / 2;
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    const Uint32 white = SDL_MapRGB(surface->format, 255, 255, 255);
    SDL_FillRect(surface, nullptr, black);

    const int cursorRow = view.text.Row();
    const int cursorColumn = std::min(view.text.Column(), TextScreen::kColumns);
    const bool drawCursor = cursor && cursorOn_;
    SDL_LockSurface(surface);
    auto* base = static_cast<Uint8*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        bool lit = frame_.At(x, y) >= 128;
        // The cursor: an underline in the bottom two dot rows of its cell.
        if (drawCursor && x / 8 + 1 == cursorColumn && y / 16 + 1 == cursorRow && y % 16 >= 14) {
          lit = true;
        }
        const Uint32 colour = lit ? white : black;
        for (int dy = 0; dy < scale_; ++dy) {
          const int py = top + y * scale_ + dy;
          if (py < 0 || py >= surface->h) continue;
          Uint8* row = base + py * surface->pitch;
          for (int dx = 0; dx < scale_; ++dx) {
            const int px = left + x * scale_ + dx;
            if (px < 0 || px >= surface->w) continue;
            std::memcpy(row + px * bpp, &colour, static_cast<std::size_t>(bpp));
          }
        }
      }
    }
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
  }

  SDL_Window* window_;
  int scale_ = 1;
  bool cursorOn_ = true;
  GrayImage frame_{kWidth, kHeight, GrayImage::kBlack};
  std::function<void()> feeder_;
};

}  // namespace

std::unique_ptr<WindowFrontend> MakeWindowFrontend(int scale, std::string& whyNot) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    whyNot = SDL_GetError();
    if (whyNot.empty()) whyNot = "SDL could not start its video";
    return nullptr;
  }
  // A factor that does not fit the desktop is brought down to one that does.
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    const int fit = std::max(1, std::min(usable.w / kWidth, usable.h / kHeight));
    scale = std::min(scale, fit);
  }
  SDL_Window* window = SDL_CreateWindow("litvis", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWidth * scale, kHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!window) {
    whyNot = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kWidth, kHeight);
  return std::make_unique<SdlWindowFrontend>(window);
}

void QueueTypedLine(const std::string& utf8Text) {
  // One text event per character, as typing gives them.
  for (std::size_t i = 0; i < utf8Text.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8Text[i]);
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, utf8Text.size() - i);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::memcpy(text.text.text, utf8Text.data() + i, n);
    SDL_PushEvent(&text);
    i += n;
  }
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_RETURN;
  key.key.keysym.scancode = SDL_SCANCODE_RETURN;
  SDL_PushEvent(&key);
}

void QueueWindowClose() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

}  // namespace litvis
