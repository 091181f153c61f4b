// The few UnityEngine types the Unity package's sample uses, with Unity's
// names and signatures and no behaviour: the build compiles the sample
// against them and the binding, so that a change of the binding that breaks
// the sample breaks the build. Unity itself is not available here.
using System;

namespace UnityEngine
{
    public class Object { }

    public class Component : Object
    {
        public Transform transform { get { return null; } }
    }

    public class Behaviour : Component { }

    public class MonoBehaviour : Behaviour { }

    public class Transform : Component
    {
        public Vector3 InverseTransformPoint(Vector3 position) { return position; }
    }

    public class TextAsset : Object
    {
        public byte[] bytes { get { return new byte[0]; } }
        public string text { get { return ""; } }
    }

    public struct Vector3
    {
        public float x, y, z;
        public float magnitude { get { return (float)Math.Sqrt(x * x + y * y + z * z); } }
    }

    public struct ContactPoint
    {
        public Vector3 point { get { return default(Vector3); } }
        public Vector3 normal { get { return default(Vector3); } }
    }

    public class Collision
    {
        public Vector3 relativeVelocity { get { return default(Vector3); } }
        public int contactCount { get { return 0; } }
        public ContactPoint GetContact(int index) { return default(ContactPoint); }
    }

    public static class Debug
    {
        public static void Log(object message) { }
        public static void LogWarning(object message) { }
        public static void LogError(object message) { }
    }

    public static class Mathf
    {
        public const float Rad2Deg = 57.29578f;
        public static float Atan2(float y, float x) { return (float)Math.Atan2(y, x); }
        public static float Clamp01(float value) { return value < 0 ? 0 : value > 1 ? 1 : value; }
        public static float Max(float a, float b) { return a > b ? a : b; }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class TooltipAttribute : Attribute
    {
        public TooltipAttribute(string tooltip) { }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class RangeAttribute : Attribute
    {
        public RangeAttribute(float min, float max) { }
    }
}
