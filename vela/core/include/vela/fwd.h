#pragma once
// Names of the framework's common types, for headers that only pass them by reference
// or pointer: the app and the update context, entities, windows, views and elements,
// tasks, and the back end's platform, window and text system.

namespace vela {

class App;
template <class T>
class Context;
class Application;

struct EntityId;
template <class T>
class Entity;
template <class T>
class WeakEntity;
class AnyEntity;

class Window;
struct AnyWindowHandle;
template <class V>
struct WindowHandle;
struct WindowOptions;

class AnyView;
class Element;
class AnyElement;
struct ElementId;
class Div;
class FocusHandle;
class ScrollHandle;

class Subscription;
template <class T>
class Task;
template <class T>
class Async;

template <class T>
struct Point;
template <class T>
struct Size;
template <class T>
struct Bounds;
struct Hsla;

class Platform;
class PlatformWindow;
class TextSystem;

}  // namespace vela
