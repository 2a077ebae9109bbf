#pragma once

class QWidget;

namespace orvanta {

// At the start, when the workstation key file stands but holds no key: the
// user hears which file it is, and is offered to set it aside and make a
// new key, with the warning that every credential stored under the old key
// (gateway passwords, AI keys) must be typed again. Without a key nothing
// secret can be saved and the Staff Access Code changes at every start.
// Asked through the prompt seam; the offer's default keeps the file. True
// when a key is available afterwards (none was damaged, or a new one was
// made).
bool offerNewWorkstationKey(QWidget *parent);

} // namespace orvanta
