#include "dorv-core/src/python/tier_class.hpp"

namespace dorv_core::python {
namespace {

PyType_Slot kSlots[] = {{0, nullptr}};
PyType_Spec kSpec = {"dorv_agent._dorv_agent.core.Tier", sizeof(PyObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, kSlots};
pyffi::LazyType g_tier(&kSpec);

}  // namespace

pyffi::Result<PyObject*> tier_class() { return g_tier.get(); }

pyffi::Result<PyObject*> expect_tier(PyObject* obj, const char* arg) { return pyffi::expect_instance(obj, g_tier, "Tier", arg); }

}  // namespace dorv_core::python
