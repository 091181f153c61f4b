using System;

namespace Korvane
{
    /// <summary>
    /// Marks a static method that native code calls through a function
    /// pointer. Unity's ahead-of-time compiler (IL2CPP) looks for an attribute
    /// of this name and makes the method callable from C; Mono and .NET ignore
    /// it. Declared here so that the binding needs no Unity assembly.
    /// </summary>
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type delegateType)
        {
            DelegateType = delegateType;
        }

        public Type DelegateType { get; private set; }
    }
}
