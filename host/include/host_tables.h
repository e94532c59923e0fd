// The host's function tables. At action 1 the host hands a module a
// HostTable: its version number first, then one table a service. Everything a
// module asks of the host goes through these tables; the module links nothing
// of the host itself.
//
// Each service is one list below. An entry is either
//   M(entry, Class, member, Ret, (params), cv, (args))   a member function, or
//   F(entry, function, Ret, (params), (args))             a free or static one.
// The host fills every entry with its own function; the host interface
// library inside each module defines the function by calling the entry.
#pragma once

#include <cstddef>

#include "host_animation.h"
#include "host_description.h"
#include "host_draw.h"
#include "host_file.h"
#include "host_geometry.h"
#include "host_plugin.h"
#include "host_services.h"

// Each service list is an X-macro: a caller passes two macros as M and F, and every entry expands
// through one of them. M takes the table field name, the class, the member, the return type, the
// parenthesized parameters, the cv qualifier (empty for a non-const member) and the call
// arguments. F takes the field name, the function, the return type, the parameters and the
// arguments. Field names must be unique within one list because they become fields of one struct;
// hence ObjectAlloc and TagAlloc for the two Alloc members, and TagGetObject for
// BaseTag::GetObject.
#define HOST_SCENE_TABLE(M, F)                                                                              \
  M(GetUp, GeListNode, GetUp, GeListNode*, (), const, ())                                                   \
  M(GetDownLast, GeListNode, GetDownLast, GeListNode*, (), const, ())                                       \
  M(GetDocument, GeListNode, GetDocument, BaseDocument*, (), const, ())                                     \
  M(InsertUnder, GeListNode, InsertUnder, void, (GeListNode * a), , (a))                                    \
  M(InsertAfter, GeListNode, InsertAfter, void, (GeListNode * a), , (a))                                    \
  M(Remove, GeListNode, Remove, void, (), , ())                                                             \
  M(FindCTrack, BaseList2D, FindCTrack, CTrack*, (const DescID& a), const, (a))                             \
  M(InsertTrackSorted, BaseList2D, InsertTrackSorted, Bool, (CTrack * a), , (a))                            \
  F(ObjectAlloc, BaseObject::Alloc, BaseObject*, (LONG a), (a))                                             \
  F(ObjectFree, BaseObject::Free, void, (BaseObject * &a), (a))                                             \
  M(GetMg, BaseObject, GetMg, Matrix, (), const, ())                                                        \
  M(SetMg, BaseObject, SetMg, void, (const Matrix& a), , (a))                                               \
  M(SetMl, BaseObject, SetMl, void, (const Matrix& a), , (a))                                               \
  M(SetRelPos, BaseObject, SetRelPos, void, (const Vector& a), , (a))                                       \
  M(SetRelRot, BaseObject, SetRelRot, void, (const Vector& a), , (a))                                       \
  M(GetTag, BaseObject, GetTag, BaseTag*, (LONG a, LONG b), const, (a, b))                                  \
  M(InsertTag, BaseObject, InsertTag, void, (BaseTag * a, BaseTag * b), , (a, b))                           \
  M(GetTagDataCount, BaseObject, GetTagDataCount, LONG, (LONG a), const, (a))                               \
  M(GetTagDataR, BaseObject, GetTagDataR, const void*, (LONG a), const, (a))                                \
  M(GetTagDataW, BaseObject, GetTagDataW, void*, (LONG a), , (a))                                           \
  F(GetHighlightHandle, BaseObject::GetHighlightHandle, LONG, (BaseObject * a, BaseDraw * b), (a, b))       \
  F(TagAlloc, BaseTag::Alloc, BaseTag*, (LONG a), (a))                                                      \
  M(TagGetObject, BaseTag, GetObject, BaseObject*, (), const, ())                                           \
  M(InsertObject, BaseDocument, InsertObject, void, (BaseObject * a, BaseObject * b, BaseObject * c, Bool d), \
    , (a, b, c, d))                                                                                         \
  F(GetActiveDocument, GetActiveDocument, BaseDocument*, (), ())                                           \
  M(GetActiveObject, BaseDocument, GetActiveObject, BaseObject*, (), const, ())                             \
  M(SetActiveObject, BaseDocument, SetActiveObject, void, (BaseObject * a, LONG b), , (a, b))               \
  M(GetActiveObjects, BaseDocument, GetActiveObjects, void, (AtomArray & a, LONG b), const, (a, b))         \
  M(GetActiveTag, BaseDocument, GetActiveTag, BaseTag*, (), const, ())                                      \
  M(SetActiveTag, BaseDocument, SetActiveTag, void, (BaseTag * a), , (a))                                   \
  M(StartUndo, BaseDocument, StartUndo, Bool, (), , ())                                                     \
  M(AddUndo, BaseDocument, AddUndo, Bool, (LONG a, void* b), , (a, b))                                      \
  M(EndUndo, BaseDocument, EndUndo, Bool, (), , ())                                                         \
  M(ExecutePasses, BaseDocument, ExecutePasses, Bool, (BaseThread * a, Bool b, Bool c, Bool d, LONG e), ,   \
    (a, b, c, d, e))                                                                                        \
  M(PriorityAdd, PriorityList, Add, void, (GeListNode * a, LONG b, LONG c), , (a, b, c))

// GeData readers, BaseContainer readers that take a default value as their second parameter, and
// sorting. GetCustomR and GetCustomW name the same overloaded member GetCustomDataType. The const
// column picks which overload the field's pointer-to-member type binds to, so the read-only and
// writable forms need separate entries. DataAssign holds GeData::operator= as an ordinary member
// pointer. Sort puts the non-virtual GeSortAndSearch::Sort behind the table, while Compare stays
// virtual in the module.
#define HOST_CONTAINER_TABLE(M, F)                                                                          \
  M(DataGetLong, GeData, GetLong, LONG, (), const, ())                                                      \
  M(DataGetReal, GeData, GetReal, Real, (), const, ())                                                      \
  M(DataGetVector, GeData, GetVector, Vector, (), const, ())                                                \
  M(DataGetString, GeData, GetString, String, (), const, ())                                                \
  M(DataGetCustom, GeData, GetCustomDataType, const CustomDataType*, (LONG a), const, (a))                  \
  M(DataAssign, GeData, operator=, GeData&, (const GeData& a), , (a))                                       \
  M(GetType, BaseContainer, GetType, LONG, (LONG a), const, (a))                                            \
  M(GetBool, BaseContainer, GetBool, Bool, (LONG a, Bool b), const, (a, b))                                 \
  M(GetLong, BaseContainer, GetLong, LONG, (LONG a, LONG b), const, (a, b))                                 \
  M(GetReal, BaseContainer, GetReal, Real, (LONG a, Real b), const, (a, b))                                 \
  M(GetVector, BaseContainer, GetVector, Vector, (LONG a, const Vector& b), const, (a, b))                  \
  M(GetMatrix, BaseContainer, GetMatrix, Matrix, (LONG a, const Matrix& b), const, (a, b))                  \
  M(GetString, BaseContainer, GetString, String, (LONG a, const String& b), const, (a, b))                  \
  M(GetTime, BaseContainer, GetTime, BaseTime, (LONG a, const BaseTime& b), const, (a, b))                  \
  M(GetData, BaseContainer, GetData, const GeData&, (LONG a), const, (a))                                   \
  M(GetObjectLink, BaseContainer, GetObjectLink, BaseObject*, (LONG a, const BaseDocument* b), const, (a, b)) \
  M(GetCustomR, BaseContainer, GetCustomDataType, const CustomDataType*, (LONG a, LONG b), const, (a, b))   \
  M(GetCustomW, BaseContainer, GetCustomDataType, CustomDataType*, (LONG a, LONG b), , (a, b))              \
  M(Sort, GeSortAndSearch, Sort, void, (void* a, LONG b, LONG c), , (a, b, c))

// Point, polygon and spline access, curve (SplineData) and spline-length helpers, modelling
// commands, object colour and phong, and matrix math. CurveGetKnotR and CurveGetKnotW split the
// overloaded GetKnot by const in the same way as GetCustomR and GetCustomW. SplineResize binds
// SplineObject::ResizeObject under a field name that says what it resizes. The last three entries
// are free math functions, so F entries can hold plain helpers as well as static Alloc and Free
// members.
#define HOST_GEOMETRY_TABLE(M, F)                                                                           \
  M(GetPointCount, PointObject, GetPointCount, LONG, (), const, ())                                         \
  M(GetPointR, PointObject, GetPointR, const Vector*, (), const, ())                                        \
  M(GetPointW, PointObject, GetPointW, Vector*, (), , ())                                                   \
  M(ResizePoints, PointObject, ResizePoints, Bool, (LONG a), , (a))                                         \
  F(PolygonAlloc, PolygonObject::Alloc, PolygonObject*, (LONG a, LONG b), (a, b))                           \
  M(GetPolygonCount, PolygonObject, GetPolygonCount, LONG, (), const, ())                                   \
  M(GetPolygonR, PolygonObject, GetPolygonR, const CPolygon*, (), const, ())                                \
  M(GetPolygonW, PolygonObject, GetPolygonW, CPolygon*, (), , ())                                           \
  F(SplineAlloc, SplineObject::Alloc, SplineObject*, (LONG a, LONG b), (a, b))                              \
  M(GetLineObject, SplineObject, GetLineObject, LineObject*, (BaseDocument * a, Real b, BaseThread * c),    \
    const, (a, b, c))                                                                                       \
  M(GetSegmentW, SplineObject, GetSegmentW, Segment*, (), , ())                                             \
  M(GetTangentCount, SplineObject, GetTangentCount, LONG, (), const, ())                                    \
  M(GetTangentW, SplineObject, GetTangentW, Tangent*, (), , ())                                             \
  M(SplineResize, SplineObject, ResizeObject, Bool, (LONG a, LONG b), , (a, b))                             \
  M(GetSplinePoint, SplineObject, GetSplinePoint, Vector, (Real a, LONG b, const Vector* c), const, (a, b, c)) \
  M(GetSplineTangent, SplineObject, GetSplineTangent, Vector, (Real a, LONG b, const Vector* c), const,     \
    (a, b, c))                                                                                              \
  F(CurveAlloc, SplineData::Alloc, SplineData*, (), ())                                                     \
  F(CurveFree, SplineData::Free, void, (SplineData * &a), (a))                                              \
  M(CurveSetRange, SplineData, SetRange, void, (Real a, Real b, Real c, Real d, Real e, Real f), ,          \
    (a, b, c, d, e, f))                                                                                     \
  M(CurveGetRange, SplineData, GetRange, void, (Real * a, Real * b, Real * c, Real * d, Real * e, Real * f), \
    const, (a, b, c, d, e, f))                                                                              \
  M(CurveGetKnotR, SplineData, GetKnot, const SplineKnot*, (LONG a), const, (a))                            \
  M(CurveGetKnotW, SplineData, GetKnot, SplineKnot*, (LONG a), , (a))                                       \
  M(CurveInsertKnot, SplineData, InsertKnot, LONG, (Real a, Real b, LONG c), , (a, b, c))                   \
  M(CurveResetKnots, SplineData, ResetKnots, void, (LONG a), , (a))                                         \
  M(CurveSetAllInterpolation, SplineData, SetAllInterpolation, void, (LONG a), , (a))                       \
  M(CurveGetPoint, SplineData, GetPoint, Vector, (Real a), const, (a))                                      \
  F(LengthAlloc, SplineLengthData::Alloc, SplineLengthData*, (), ())                                        \
  F(LengthFree, SplineLengthData::Free, void, (SplineLengthData * &a), (a))                                 \
  M(LengthInit, SplineLengthData, Init, Bool, (const SplineObject* a, LONG b, const Vector* c), , (a, b, c)) \
  M(UniformToNatural, SplineLengthData, UniformToNatural, Real, (Real a), const, (a))                       \
  M(NaturalToUniform, SplineLengthData, NaturalToUniform, Real, (Real a), const, (a))                       \
  F(SendModelingCommand, SendModelingCommand, Bool, (LONG a, ModelingCommandData & b), (a, b))              \
  F(GetColorProperties, GetColorProperties, ObjectColorProperties, (const BaseObject* a), (a))              \
  F(SetColorProperties, SetColorProperties, void, (BaseObject * a, const ObjectColorProperties& b), (a, b)) \
  F(SetPhong, SetPhong, Bool, (BaseObject * a, Bool b, Bool c, Real d), (a, b, c, d))                       \
  F(Invert, Invert, Matrix, (const Matrix& a), (a))                                                         \
  F(HPBToMatrix, HPBToMatrix, Matrix, (const Vector& a, ROTATIONORDER b), (a, b))                           \
  F(VectorToHPB, VectorToHPB, Vector, (const Vector& a), (a))

// Time comparison, key and curve editing, and track allocation. TimeCompare returns an int from
// BaseTime::Compare. AnimateNode binds hostanim::AnimateNode, a host function in its own namespace
// rather than a member of any node class. The field types therefore fix only the signature, not
// where the function lives.
#define HOST_ANIMATION_TABLE(M, F)                                                                          \
  M(TimeCompare, BaseTime, Compare, int, (const BaseTime& a), const, (a))                                   \
  M(KeySetValue, CKey, SetValue, void, (Real a), , (a))                                                     \
  M(KeyGetParameter, CKey, GetParameter, Bool, (const DescID& a, GeData& b), const, (a, b))                 \
  M(AddKey, CCurve, AddKey, CKey*, (const BaseTime& a, LONG* b), , (a, b))                                  \
  M(DelKey, CCurve, DelKey, Bool, (LONG a), , (a))                                                          \
  M(DelKeys, CCurve, DelKeys, Bool, (const Bool* a, LONG b), , (a, b))                                      \
  M(FindKeyBefore, CCurve, FindKeyBefore, LONG, (const BaseTime& a), const, (a))                            \
  F(TrackAlloc, CTrack::Alloc, CTrack*, (BaseList2D * a, const DescID& b), (a, b))                          \
  F(TrackFree, CTrack::Free, void, (CTrack * &a), (a))                                                      \
  M(TrackGetCurve, CTrack, GetCurve, CCurve*, (LONG a, Bool b), , (a, b))                                   \
  M(TrackFillKey, CTrack, FillKey, Bool, (BaseDocument * a, BaseList2D * b, CKey * c), , (a, b, c))         \
  M(TrackRemove, CTrack, Remove, void, (), , ())                                                            \
  F(AnimateNode, hostanim::AnimateNode, void, (BaseList2D * a, const BaseTime& b), (a, b))

// Description loading and parameter setting, dynamic-description browsing, custom data type
// defaults, and hostdesc::GateValue. BrowseInit returns an opaque handle. BrowseGetNext takes that
// handle back, and BrowseFree takes it by reference, so a browse runs Init, Next repeatedly, then
// Free on the same pointer.
#define HOST_DESCRIPTION_TABLE(M, F)                                                                        \
  M(LoadDescription, Description, LoadDescription, Bool, (LONG a), , (a))                                   \
  M(SetParameter, Description, SetParameter, Bool, (const DescID& a, const BaseContainer& b, const DescID& c), \
    , (a, b, c))                                                                                            \
  M(GetParameterI, Description, GetParameterI, BaseContainer*, (const DescID& a, AtomArray* b), , (a, b))   \
  M(DynamicAlloc, DynamicDescription, Alloc, DescID, (const BaseContainer& a), , (a))                       \
  M(BrowseInit, DynamicDescription, BrowseInit, void*, (), , ())                                            \
  M(BrowseGetNext, DynamicDescription, BrowseGetNext, Bool, (void* a, DescID* b, const BaseContainer** c), , \
    (a, b, c))                                                                                              \
  M(BrowseFree, DynamicDescription, BrowseFree, void, (void*& a), , (a))                                    \
  F(GetCustomDataTypeDefault, GetCustomDataTypeDefault, BaseContainer, (LONG a), (a))                     \
  F(GateValue, hostdesc::GateValue, LONG,                                                                   \
    (LONG a, LONG b, const BaseContainer* c, const String& d, GeData* e, String* f), (a, b, c, d, e, f))

// Viewport drawing. SetMatrix binds BaseDraw::SetMatrix_Matrix, so the field name differs from the
// member it calls. GetFrame is the only entry on BaseView, and GetViewColor is the only free
// function in this list.
#define HOST_DRAW_TABLE(M, F)                                                                               \
  M(GetFrame, BaseView, GetFrame, void, (LONG * a, LONG * b, LONG * c, LONG * d), const, (a, b, c, d))      \
  M(SetPen, BaseDraw, SetPen, void, (const Vector& a, LONG b), , (a, b))                                    \
  M(SetMatrix, BaseDraw, SetMatrix_Matrix, void, (BaseObject * a, const Matrix& b, LONG c), , (a, b, c))    \
  M(DrawLine, BaseDraw, DrawLine, void, (const Vector& a, const Vector& b, LONG c), , (a, b, c))            \
  M(DrawLine2D, BaseDraw, DrawLine2D, void, (const Vector& a, const Vector& b), , (a, b))                   \
  M(DrawPoint2D, BaseDraw, DrawPoint2D, void, (const Vector& a), , (a))                                     \
  M(DrawCircle, BaseDraw, DrawCircle, void, (const Matrix& a), , (a))                                       \
  M(DrawHandle, BaseDraw, DrawHandle, void, (const Vector& a, LONG b, LONG c), , (a, b, c))                 \
  M(DrawBox, BaseDraw, DrawBox, void, (const Matrix& a, Real b, const Vector& c, Bool d), , (a, b, c, d))   \
  M(DrawPolygon, BaseDraw, DrawPolygon, void, (const Vector* a, const Vector* b, Bool c), , (a, b, c))      \
  F(GetViewColor, GetViewColor, Vector, (LONG a), (a))

// File handles and Filename helpers. Alloc, Free and Open here are fields of HostFileTable only,
// so they cannot clash with the Alloc and Free of HostMemoryTable or the Open of HostDialogTable.
// ReadBytes returns an LLONG count, while WriteBytes returns a Bool. Append binds the const
// Filename::operator+.
#define HOST_FILE_TABLE(M, F)                                                                               \
  F(Alloc, BaseFile::Alloc, BaseFile*, (), ())                                                              \
  F(Free, BaseFile::Free, void, (BaseFile * &a), (a))                                                       \
  M(Open, BaseFile, Open, Bool, (const Filename& a, LONG b, LONG c, LONG d, LONG e, LONG f), ,              \
    (a, b, c, d, e, f))                                                                                     \
  M(Close, BaseFile, Close, Bool, (), , ())                                                                 \
  M(ReadBytes, BaseFile, ReadBytes, LLONG, (void* a, LLONG b, Bool c), , (a, b, c))                         \
  M(WriteBytes, BaseFile, WriteBytes, Bool, (const void* a, LLONG b), , (a, b))                             \
  M(Seek, BaseFile, Seek, Bool, (LLONG a, LONG b), , (a, b))                                                \
  M(GetPosition, BaseFile, GetPosition, LLONG, (), const, ())                                               \
  M(GetLength, BaseFile, GetLength, LLONG, (), const, ())                                                   \
  M(SetSuffix, Filename, SetSuffix, void, (const String& a), , (a))                                         \
  M(Append, Filename, operator+, Filename, (const Filename& a), const, (a))

// File selection, message and question boxes, dialogs, keyboard state and the mouse cursor.
// MessageDialog, QuestionDialog, GetInputState and GeShowMouse are the free functions declared in
// host_services.h. A module's boxes, key queries and cursor changes therefore reach the recording
// and scripted-answer logic there: hostlog::Dialogs, hostinput::PressEscapeAfter and the others.
#define HOST_DIALOG_TABLE(M, F)                                                                             \
  M(FileSelect, Filename, FileSelect, Bool, (LONG a, LONG b, const String& c, const String& d), , (a, b, c, d)) \
  F(MessageDialog, MessageDialog, void, (const String& a), (a))                                             \
  F(QuestionDialog, QuestionDialog, Bool, (const String& a), (a))                                           \
  M(Open, GeDialog, Open, Bool, (LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g), ,                 \
    (a, b, c, d, e, f, g))                                                                                  \
  M(RestoreLayout, GeDialog, RestoreLayout, Bool, (LONG a, LONG b, void* c), , (a, b, c))                   \
  M(AddCustomGui, GeDialog, AddCustomGui, DialogGadget*,                                                    \
    (LONG a, LONG b, const String& c, LONG d, LONG e, LONG f, const BaseContainer& g), , (a, b, c, d, e, f, g)) \
  F(GetInputState, GetInputState, Bool, (LONG a, LONG b, BaseContainer & c), (a, b, c))                     \
  F(ShowMouse, GeShowMouse, void, (LONG a), (a))

// String slicing, searching and number conversion, plus string resources. ToReal and ToLong take a
// Bool pointer for a success flag beside the returned number. LongToString and RealToString are
// static members, so they appear as F entries.
#define HOST_STRING_TABLE(M, F)                                                                             \
  M(SubStr, String, SubStr, String, (LONG a, LONG b), const, (a, b))                                        \
  M(FindFirst, String, FindFirst, LONG, (std::string_view a, LONG b), const, (a, b))                        \
  M(ToReal, String, ToReal, Real, (Bool * a), const, (a))                                                   \
  M(ToLong, String, ToLong, LONG, (Bool * a), const, (a))                                                   \
  F(LongToString, String::LongToString, String, (LONG a), (a))                                              \
  F(RealToString, String::RealToString, String, (Real a, LONG b), (a, b))                                   \
  M(ResourceInit, GeResource, Init, Bool, (const Filename& a), , (a))                                       \
  M(LoadString, GeResource, LoadString, String, (LONG a), const, (a))

// Plug-in registration and lookup. RegisterObject and RegisterTag share one parameter list, and
// each F entry spells out its own parameter list. An entry whose parameter list differs from the
// function it names does not compile when the host fills the field.
#define HOST_REGISTRY_TABLE(M, F)                                                                           \
  F(RegisterObject, RegisterObjectPlugin, Bool,                                                             \
    (LONG a, const String& b, LONG c, DataAllocator* d, const String& e, BaseBitmap* f, LONG g),            \
    (a, b, c, d, e, f, g))                                                                                  \
  F(RegisterTag, RegisterTagPlugin, Bool,                                                                   \
    (LONG a, const String& b, LONG c, DataAllocator* d, const String& e, BaseBitmap* f, LONG g),            \
    (a, b, c, d, e, f, g))                                                                                  \
  F(RegisterCommand, RegisterCommandPlugin, Bool,                                                           \
    (LONG a, const String& b, LONG c, BaseBitmap* d, const String& e, CommandData* f), (a, b, c, d, e, f))  \
  F(FindPlugin, FindPlugin, BasePlugin*, (LONG a, LONG b), (a, b))

// Console output, event posting and synchronous messages. GePrint is the host_services.h function,
// so module output goes through hostlog::Printable escaping and the repeat counting described
// there.
#define HOST_MESSAGE_TABLE(M, F)                                                                            \
  F(GePrint, GePrint, void, (const String& a), (a))                                                         \
  F(EventAdd, EventAdd, void, (LONG a), (a))                                                                \
  F(GeSyncMessage, GeSyncMessage, Bool, (LONG a, LONG b), (a, b))

// A list with a single entry. TestBreak lets a module poll the break flag that
// BaseThread::RequestBreak sets.
#define HOST_THREAD_TABLE(M, F) M(TestBreak, BaseThread, TestBreak, Bool, (), const, ())

// Turns an M entry into a pointer-to-member field. Pasting the parenthesized params after the name
// and then cv forms the member function type. For example, M(GetUp, GeListNode, GetUp,
// GeListNode*, (), const, ()) becomes GeListNode*(GeListNode::*GetUp)() const;. args is dropped
// here because it serves only the expansion that makes calls.
#define HOST_TABLE_MEMBER_FIELD(entry, Class, member, Ret, params, cv, args) Ret(Class::*entry) params cv;
// Turns an F entry into a plain function pointer. Static members such as BaseObject::Alloc have
// ordinary function type, so they fit the same field form as free functions. For example,
// F(Invert, Invert, Matrix, (const Matrix& a), (a)) becomes Matrix(*Invert)(const Matrix& a);.
#define HOST_TABLE_FUNCTION_FIELD(entry, function, Ret, params, args) Ret(*entry) params;
// Declares struct Name with one field per list entry, in list order. The field order is the struct
// layout, so the host that fills a table and the module that reads it agree only if both expand
// the same list.
#define HOST_DECLARE_TABLE(Name, LIST)                                   \
  struct Name {                                                          \
    LIST(HOST_TABLE_MEMBER_FIELD, HOST_TABLE_FUNCTION_FIELD)             \
  };

// These nine tables hold nothing but their list. Animation, description and dialog are written out
// by hand below because they carry extra fields beyond their lists.
HOST_DECLARE_TABLE(HostSceneTable, HOST_SCENE_TABLE)
HOST_DECLARE_TABLE(HostContainerTable, HOST_CONTAINER_TABLE)
HOST_DECLARE_TABLE(HostGeometryTable, HOST_GEOMETRY_TABLE)
HOST_DECLARE_TABLE(HostDrawTable, HOST_DRAW_TABLE)
HOST_DECLARE_TABLE(HostFileTable, HOST_FILE_TABLE)
HOST_DECLARE_TABLE(HostStringTable, HOST_STRING_TABLE)
HOST_DECLARE_TABLE(HostRegistryTable, HOST_REGISTRY_TABLE)
HOST_DECLARE_TABLE(HostMessageTable, HOST_MESSAGE_TABLE)
HOST_DECLARE_TABLE(HostThreadTable, HOST_THREAD_TABLE)

// Tables with entries that are not plain calls of one host function.
struct HostAnimationTable {
  // The list fields come first, and TimeFromSeconds follows them. A BaseTime built from a Real
  // number of seconds is not one host function call of the list's M or F kind.
  HOST_ANIMATION_TABLE(HOST_TABLE_MEMBER_FIELD, HOST_TABLE_FUNCTION_FIELD)
  BaseTime (*TimeFromSeconds)(Real seconds);
};

// Holds the description list plus one extra entry point.
struct HostDescriptionTable {
  // DefaultDescription comes after the list fields. It takes the NodeData and the node explicitly,
  // and it passes flags by reference so the host can write them back.
  HOST_DESCRIPTION_TABLE(HOST_TABLE_MEMBER_FIELD, HOST_TABLE_FUNCTION_FIELD)
  // The base class's own description (NodeData::GetDDescription, not the
  // plug-in's override).
  Bool (*DefaultDescription)(NodeData* data, GeListNode* node, Description* description, LONG& flags);
};

// Builds GeData values from a link, a container or a custom data type. This table has no list and
// no M entries because a constructor's address cannot be taken, so each builder is a plain
// function returning the GeData by value.
struct HostContainerValueTable {
  // A GeData that links to node. It takes a const pointer, so the node is not modified through
  // this call.
  GeData (*DataFromLink)(const BaseList2D* node);
  // A GeData that holds the container bc points to.
  GeData (*DataFromContainer)(const BaseContainer* bc);
  // A GeData that holds the custom data custom points to.
  GeData (*DataFromCustom)(const CustomDataType* custom);
};

// Holds the dialog list plus a teardown hook.
struct HostDialogTable {
  // Destroyed sits after the list fields and is called with the dialog that is going away, so the
  // host can drop what it built for it.
  HOST_DIALOG_TABLE(HOST_TABLE_MEMBER_FIELD, HOST_TABLE_FUNCTION_FIELD)
  // Frees what the host made for a dialog (its gadgets) before it goes.
  void (*Destroyed)(GeDialog* dialog);
};

// Memory of a module: every block its operators new and delete and its node
// allocations hand out comes from the host and goes back to it. kind tells
// the host which of its operators to use (arrays and over-aligned blocks are
// kept apart); Alloc gives null, never throws, when memory is out.
enum : int { HOSTMEM_NEW = 0, HOSTMEM_NEW_ARRAY = 1 };
// Each pair must be used together: a block from Alloc goes back through Free, a block from GeAlloc
// through GeFree, and a block from NodeAlloc through NodeFree. Alloc and Free both take align and
// kind, so a block is freed with the same values it was allocated with; arrays and over-aligned
// blocks are kept apart.
struct HostMemoryTable {
  // kind is HOSTMEM_NEW or HOSTMEM_NEW_ARRAY. A null result means out of memory and is not
  // reported with an exception, so a module's operator new must handle the null itself.
  void* (*Alloc)(std::size_t size, std::size_t align, int kind);
  // Takes the same align and kind that Alloc was given for p.
  void (*Free)(void* p, std::size_t align, int kind);
  // The GeAllocImpl form. It takes the caller's __FILE__ and __LINE__ so hostmem::BlockSource can
  // report them, returns zero-filled memory, and returns null when hostmem::FailAllocation makes
  // it fail.
  void* (*GeAlloc)(std::size_t size, const char* file, int line);
  // The GeFreeImpl form. Nulling the caller's pointer is left to the GeFree macro, which this
  // field alone does not do.
  void (*GeFree)(void* p);
  // Takes only a size, with no alignment or kind.
  void* (*NodeAlloc)(std::size_t size);
  // Frees a block that NodeAlloc returned.
  void (*NodeFree)(void* p);
};

// The table handed over with action 1 of c4d_main. A module keeps a copy; the
// service tables it points to live as long as the host.
struct HostTable {
  // Because the version is the first field, it sits at offset zero and can be read before any
  // other field is used.
  LONG version;             // first 32-bit word: the host version number
  // A path to the plug-in's folder, given as a C string.
  const char* plugin_path;  // the plug-in's folder
  // Each service pointer refers to a const table, so a module only calls through the entries and
  // never rewrites them. Copying HostTable copies the pointers, not the tables.
  const HostSceneTable* scene;
  const HostContainerTable* container;
  // The GeData builders that go with the container readers above.
  const HostContainerValueTable* container_values;
  const HostGeometryTable* geometry;
  // Holds the list entries plus TimeFromSeconds.
  const HostAnimationTable* animation;
  // Holds the list entries plus DefaultDescription.
  const HostDescriptionTable* description;
  const HostDrawTable* draw;
  const HostFileTable* file;
  // Holds the list entries plus Destroyed.
  const HostDialogTable* dialog;
  const HostStringTable* strings;
  const HostRegistryTable* registry;
  const HostMessageTable* messages;
  // Where a module's operator new and delete, GeAlloc and GeFree, and node allocations all go.
  const HostMemoryTable* memory;
  // Holds only TestBreak.
  const HostThreadTable* thread;  // the break flag
};

// The stand-in host's tables, filled from its own implementation.
HostTable HostTables(LONG version, const char* plugin_path);
