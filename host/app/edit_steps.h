// Script steps that edit the scene as the editor's tools do: dragging an
// object's handle, moving a point, duplicating an object and making a
// primitive editable. Each answers false with the reason in error, evaluates
// the scene again at the current time afterwards, as the editor redraws it,
// and fails when a message box comes up.
#pragma once

#include <string>
#include <vector>

#include "host_scene.h"

namespace simhost {

// The steps this file handles, by their first word.
bool IsEditStep(const std::string& verb);
// Runs one of them: words[0] is the step's name.
bool EditStep(BaseDocument* doc, const std::vector<std::string>& words, std::string* error);

// handle OBJECT N X Y Z: the object becomes the active object, whose handles
// the editor shows, and its handle N is dragged to (X, Y, Z) in the object's
// own frame: the host asks the object where the handle is, then hands the
// new position back.
bool DragHandle(BaseDocument* doc, const std::string& object, const std::string& index,
                const std::vector<std::string>& xyz, std::string* error);
// point OBJECT N X Y Z: point N of a spline or polygon object is moved to
// (X, Y, Z) in the object's frame, as dragging it in the viewport does. The
// viewport has drawn the scene before; the object and its tags are told
// that its points changed (message 1), and the scene is drawn again.
bool MovePoint(BaseDocument* doc, const std::string& object, const std::string& index,
               const std::vector<std::string>& xyz, std::string* error);
// copy OBJECT [NAME]: duplicates the object with its children and tags right
// after it, as the editor's duplicate does (links inside the copy point at
// the copies), names the copy NAME when given, and makes it the active object.
bool CopyObject(BaseDocument* doc, const std::string& object, const std::string* name, std::string* error);
// editable OBJECT: replaces a primitive by its polygon (or spline) object, as
// the editor's "Make Editable" does.
bool MakeEditable(BaseDocument* doc, const std::string& object, std::string* error);

}  // namespace simhost
