#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace bexel {

// The host's top-level window. The UI toolkit owns the window (it must, to make it per-pixel
// transparent), so this class does not register a window class of its own: it subclasses the
// window that CreateNativeWindow hands it and adds the host's behaviours on top of the owner's:
// DPI changes are the owner's alone (it sizes the window for the new scale itself), the title bar
// follows the user's app theme,
// the child content (if any) fills the client area and takes the focus on activation, and
// destroying the window can end the message loop.
class Win32Window {
  public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window() = default;
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the hidden window (origin and size in logical pixels, scaled by the DPI of the
    // monitor nearest the origin) and runs OnOpened. False when either fails.
    bool Open(const std::wstring& title, Point origin, Size size);
    // Shows the window without activating it. Returns whether it was visible before.
    bool ShowInactive();
    // Runs OnClosing and destroys the window if it still exists.
    void Teardown();
    // Makes `child` the content that fills the client area.
    void AttachContent(HWND child);

    HWND WindowHandle() const { return handle_; }
    // Post WM_QUIT with exit code 0 when the window is destroyed.
    void SetQuitWhenDestroyed(bool quit) { quitWhenDestroyed_ = quit; }
    // In physical pixels.
    RECT ClientRect() const;

    // Dark or light title bar after "AppsUseLightTheme"; unchanged when the value cannot be read.
    void ApplyTitleBarTheme(HWND window);

  protected:
    // Creates the hidden top-level window at `bounds` (physical pixels); nullptr on failure.
    virtual HWND CreateNativeWindow(const std::wstring& title, const RECT& bounds) = 0;
    // The monitor's DPI, 96 at 100 %.
    virtual UINT MonitorDpi(HMONITOR monitor);
    // Sets the window's title bar dark or light.
    virtual void SetTitleBarDark(HWND window, bool dark);

    // Every message of the window after creation. Messages this class does not answer go on to
    // the window's owner.
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnOpened() { return true; }
    virtual void OnClosing() {}

    // Whether the owner destroys the window only to make a new one in its place (the UI toolkit
    // may). Then WM_DESTROY runs OnReplacing in place of the teardown and the quit, and the new
    // window comes through AdoptWindow.
    virtual bool IsBeingReplaced() { return false; }
    // The window is going, a new one follows: let go of what is attached to it.
    virtual void OnReplacing() {}
    // Takes `window`, made by the owner in place of the destroyed one: subclassed and themed as
    // the first was. False when it cannot be subclassed.
    bool AdoptWindow(HWND window);

    // Handled by the window's owner (its own window procedure).
    static LRESULT PassOn(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  private:
    static LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam, UINT_PTR id, DWORD_PTR reference);
    // Removes the subclass and destroys the window, without virtual calls.
    void DestroyNativeWindow();

    bool quitWhenDestroyed_ = false;
    HWND handle_ = nullptr;
    HWND childContent_ = nullptr;
};

// Whether the user's app theme is dark ("AppsUseLightTheme" is 0); nothing when it cannot be read.
std::optional<bool> ReadDarkAppTheme();

}  // namespace bexel
