#pragma once
// The owning pointer to a COM interface that this layer holds its objects in.

#include <wrl/client.h>

namespace vela {

template <class T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

}  // namespace vela
