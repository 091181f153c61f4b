/*
 * Copies fixed weights into one column of the output matrix, ignoring the layout, the transform
 * and the mirror flags.
 */
#include "quenra-core/src/vicinity_weights.h"

#include <algorithm>

namespace qnc {

VicinityWeights::VicinityWeights(const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                                 const Eigen::Vector3d& scale)
    : IVicinity(Weights, centre, orientation, scale)
{
}

void VicinityWeights::compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                              Eigen::Ref<Eigen::MatrixXd> out, int column)
{
    // The mirror flags are always passed as false here. m_dirty is cleared only after the column
    // has been written.
    p_compute(layout, transform, out, column, false, false, false);
    m_dirty = false;
}

void VicinityWeights::reserve(Eigen::Index) {}

void VicinityWeights::setPredefinedWeights(const Eigen::VectorXd& weights)
{
    m_weights = weights;
}

void VicinityWeights::p_compute(const std::shared_ptr<ILayout>&, const SpatialTransform&,
                                Eigen::Ref<Eigen::MatrixXd> out, int column, bool, bool, bool)
{
    // Copies up to the shorter of the weight list and the column, then zeroes the remaining rows.
    // Example: 3 weights into 5 rows give w0 w1 w2 0 0. Weights beyond the row count are dropped.
    const Eigen::Index n = std::min(m_weights.size(), out.rows());
    for (Eigen::Index i = 0; i < n; ++i)
        out(i, column) = m_weights[i];
    for (Eigen::Index i = n; i < out.rows(); ++i)
        out(i, column) = 0.0;
}

} // namespace qnc
