// HapticCollision: put it on the player's body (an object with a collider and
// a rigidbody, its forward axis the wearer's front). When something hits it
// hard enough, the pattern asset plays on the vest, turned so that it is felt
// on the side the hit came from. Author the pattern on the vest's front.
//
// One Sdk serves every HapticCollision in the scene: the first one creates it
// and connects to the first vest that answers; it is disposed when the
// application quits.
using System.Collections.Concurrent;
using Korvane;
using UnityEngine;

public class HapticCollision : MonoBehaviour
{
    [Tooltip("A pattern document (.json), imported as a text asset")]
    public TextAsset pattern;

    [Tooltip("Percent of the pattern's level at the strongest hit")]
    [Range(0, 250)]
    public float volume = 100;

    [Tooltip("Relative speed (m/s) below which a hit is not felt")]
    public float minimumImpact = 0.5f;

    [Tooltip("Relative speed (m/s) at which a hit plays at full volume")]
    public float fullImpact = 8f;

    private static Sdk s_sdk;
    // ConnectionChanged runs on the SDK's worker thread; Update reports on the main thread.
    private static readonly ConcurrentQueue<ConnectionEvent> s_events = new ConcurrentQueue<ConnectionEvent>();

    private Pattern m_loaded;

    private void Awake()
    {
        if (s_sdk == null)
        {
            Log.MessageReceived += (level, tag, message) =>
            {
                // Debug.Log may be called from any thread.
                if (level >= LogLevel.Warn)
                    Debug.LogWarning("Korvane " + tag + ": " + message);
            };
            s_sdk = new Sdk();
            s_sdk.ConnectionChanged += (sender, e) => s_events.Enqueue(e);
            s_sdk.Connect(); // the first vest that answers, on any link
        }
        if (pattern != null)
            m_loaded = s_sdk.LoadPattern(pattern.bytes);
    }

    private void Update()
    {
        ConnectionEvent e;
        while (s_events.TryDequeue(out e))
            Debug.Log("Korvane vest: " + e.State + (e.Error == ErrorCode.NoError ? "" : " (" + e.Error + ")"));
    }

    private void OnCollisionEnter(Collision collision)
    {
        float impact = collision.relativeVelocity.magnitude;
        if (m_loaded == null || impact < minimumImpact || collision.contactCount == 0)
            return;
        // The hit in the body's own axes: x right, y up, z front. Heading turns
        // the front towards the wearer's left, hence -x.
        Vector3 hit = transform.InverseTransformPoint(collision.GetContact(0).point);
        float heading = Mathf.Atan2(-hit.x, hit.z) * Mathf.Rad2Deg;
        float strength = Mathf.Clamp01((impact - minimumImpact) / Mathf.Max(fullImpact - minimumImpact, 0.01f));
        try
        {
            m_loaded.Play(new EffectProperties { Volume = volume * Mathf.Max(strength, 0.2f), Heading = heading });
        }
        catch (KorvaneException error)
        {
            Debug.LogWarning(error.Message);
        }
    }

    private void OnApplicationQuit()
    {
        if (s_sdk != null)
        {
            s_sdk.Dispose();
            s_sdk = null;
        }
    }
}
