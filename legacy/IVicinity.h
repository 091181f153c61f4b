#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include "legacy/IWeightDistribution.h"
#include "quenra-core/src/ilayout.h"

enum VicinityType : std::int32_t {
    eVicinitySphere = 0, // the only kind the legacy back-end makes
};

// A region of the body in the legacy back-end: weighs the vest's actuators
// (Layout::actuatorsPositions) for one play. Unlike the engine's vicinities,
// the transform comes as plain values and the weights keep the amplitude's
// scale (percent).
class IVicinity {
public:
    // Always a VicinitySphere, whatever the type.
    static std::shared_ptr<IVicinity> make(VicinityType type, const Eigen::Vector3d& position,
                                           const Eigen::Quaterniond& orientation, const Eigen::Vector3d& scale);
    // current itself when it exists, has this type and force is false;
    // otherwise a new sphere with current's geometry (or at the origin,
    // unturned, of scale 1 when current is empty).
    static std::shared_ptr<IVicinity> make(VicinityType type, std::shared_ptr<IVicinity> current, bool force);

    virtual ~IVicinity();

    // One weight per actuator, for the first out.size() actuators: the
    // centre mirrored as asked, then tilted, turned and raised over the vest
    // (each only when not 0; radians and metres).
    virtual void compute(float height, float heading, float tilt, bool mirrorX, bool mirrorY, bool mirrorZ,
                         Eigen::Ref<Eigen::VectorXd> out) = 0;

    // The vest's surface operations (the capsule's), in single precision.
    static void verticalTranslation(float dy, Eigen::Ref<Eigen::Vector3d> position);
    static void verticalRotation(float angle, Eigen::Ref<Eigen::Vector3d> position, Eigen::Quaterniond& orientation);
    static void tiltPosition(float angle, Eigen::Ref<Eigen::Vector3d> position, Eigen::Quaterniond& orientation);

    // 0 when index designates one of the weight distributions; otherwise -2,
    // logged under "IV". Every accessor below checks first and returns that.
    int checkIndex(int index) const;
    int getWDType(int index, IWeightDistribution::WeightDistributionType& type) const;
    // Replaces the distribution by one of this type, keeping its values.
    int setWDType(int index, IWeightDistribution::WeightDistributionType type);
    int getWDSpanBounds(int index, float& a, float& b, float& c, float& d) const;
    int setWDSpanBounds(int index, float a, float b, float c, float d);
    int getWDAmplitude(int index, float& amplitude) const;
    // Kept within 0 to 100.
    int setWDAmplitude(int index, float amplitude);
    // The distribution's name, which says what its distances are measured in.
    int getWDUnit(int index, std::string& unit) const;

    VicinityType getType() const { return m_type; }
    const Eigen::Vector3d& getCentre() const { return m_centre; }
    const Eigen::Quaterniond& getOrientation() const { return m_orientation; }
    const Eigen::Vector3d& getScale() const { return m_scale; }

protected:
    // The vest's capsule, whose surface the vicinities move over.
    static const qnc::ILayout& surface();

    IVicinity(VicinityType type, const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
              const Eigen::Vector3d& scale);

    VicinityType m_type;
    Eigen::Vector3d m_centre;
    // Scratch of compute, rebuilt from the stored geometry every time.
    Eigen::Vector3d m_working_centre = Eigen::Vector3d::Zero();
    Eigen::Matrix3d m_local_rotation = Eigen::Matrix3d::Identity();
    Eigen::Quaterniond m_orientation;
    Eigen::Quaterniond m_working_orientation = Eigen::Quaterniond::Identity();
    Eigen::Vector3d m_scale;
    // Only the first is used.
    std::vector<std::shared_ptr<IWeightDistribution>> m_distributions;
};
