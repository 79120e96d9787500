// Persistent.h -- the assignable-object base of the engine's records and lists.
#pragma once

#include <string>

#include "platform/Exception.h"

// Raised when an object is assigned from or to an object of a class that cannot take it.
class EConvertError : public platform::Exception
{
public:
    using platform::Exception::Exception;
};

class TPersistent
{
public:
    virtual ~TPersistent() = default;
    // Copies source into this object; the base hands the work to source.AssignTo.
    virtual void Assign(const TPersistent& source);
    // Copies this object into dest; the base raises EConvertError.
    virtual void AssignTo(TPersistent& dest) const;
    virtual std::string ClassName() const { return "TPersistent"; }

protected:
    TPersistent() = default;
    TPersistent(const TPersistent&) = default;
    TPersistent& operator=(const TPersistent&) = default;
};
