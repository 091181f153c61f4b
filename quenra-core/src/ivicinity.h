#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include "quenra-core/src/ilayout.h"
#include "quenra-core/src/iweight_distribution.h"
#include "quenra-core/src/spatial_transform.h"

namespace qnc {

// The region of the body one part of an effect touches at one key frame: it
// gives each actuator of a layout a weight. Before measuring, a vicinity
// moves as the effect's spatial transform asks, over the layout's surface,
// and can add mirror images of itself.
class IVicinity {
public:
    enum Type : std::int32_t {
        Weights = 0, // a fixed list of per-actuator weights
        Sphere = 1,  // an ellipsoid with a weight falling off from its centre
    };

    // Weights gives a VicinityWeights, Sphere a VicinitySphere, any other
    // value an empty pointer.
    static std::shared_ptr<IVicinity> make(Type type, const Eigen::Vector3d& centre,
                                           const Eigen::Quaterniond& orientation, const Eigen::Vector3d& scale);
    // A sphere from one element of a key frame's "vicinities" array, which
    // the pattern validation has checked: "position" [x, y, z],
    // "orientation" [w, x, y, z] (not normalised), "scale" [x, y, z] and
    // "amplitude" in percent. Every number is read in single precision and
    // widened. A value that is not a number throws the JSON library's
    // type error.
    static std::shared_ptr<IVicinity> makeFromJson(const nlohmann::json& object);

    virtual ~IVicinity();

    // Writes one weight per actuator into column `column` of out, which has
    // one row per actuator of the layout. With mirror additions set in the
    // transform, each actuator takes the largest weight over the vicinity and
    // its mirror images. Clears the dirty flag.
    virtual void compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                         Eigen::Ref<Eigen::MatrixXd> out, int column);

    // Sizes the scratch space for a layout of this many actuators ahead of
    // the first compute, so that rendering does not allocate.
    virtual void reserve(Eigen::Index actuators);

    // 0 when index designates one of the weight distributions, else
    // eCoreInvalidArgument.
    int checkIndex(int index) const;
    // Sets that distribution's amplitude: 0 or eCoreInvalidArgument.
    int setWDAmplitude(int index, float amplitude);

    Type getType() const { return m_type; }
    const Eigen::Vector3d& getCentre() const { return m_centre; }
    const Eigen::Quaterniond& getOrientation() const { return m_orientation; }
    const Eigen::Vector3d& getScale() const { return m_scale; }
    const std::vector<std::shared_ptr<IWeightDistribution>>& getWeightDistributions() const
    {
        return m_distributions;
    }
    // Set until the first compute: a key frame recomputes a dirty vicinity
    // even when it reuses its other cached weights.
    bool isDirty() const { return m_dirty; }

protected:
    IVicinity(Type type, const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
              const Eigen::Vector3d& scale);

    // One weight per actuator into column `column` of out, for one
    // combination of mirror images.
    virtual void p_compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                           Eigen::Ref<Eigen::MatrixXd> out, int column, bool mirrorX, bool mirrorY,
                           bool mirrorZ) = 0;

    Type m_type;
    Eigen::Vector3d m_centre;
    // Scratch of p_compute, rebuilt from the stored geometry every time so
    // that transforms never accumulate.
    Eigen::Vector3d m_working_centre = Eigen::Vector3d::Zero();
    Eigen::Matrix3d m_local_rotation = Eigen::Matrix3d::Identity();
    Eigen::Quaterniond m_orientation;
    Eigen::Quaterniond m_working_orientation = Eigen::Quaterniond::Identity();
    // Semi-axes of the ellipsoid along the vicinity's own x, y, z.
    Eigen::Vector3d m_scale;
    // Only the first is used.
    std::vector<std::shared_ptr<IWeightDistribution>> m_distributions;
    // One column per mirror combination, room for all eight; one row per
    // actuator.
    Eigen::MatrixXd m_workspace;
    bool m_dirty = true;
};

} // namespace qnc
