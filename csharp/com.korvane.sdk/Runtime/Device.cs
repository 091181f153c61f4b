namespace Korvane
{
    /// <summary>One vest found by a scan: a copy of a kvn_device_info_t record.</summary>
    public sealed class Device
    {
        public Device(Link link, uint serialNumber, DeviceType deviceType, string firmwareVersion)
        {
            Link = link;
            SerialNumber = serialNumber;
            DeviceType = deviceType;
            FirmwareVersion = firmwareVersion ?? "";
        }

        /// <summary>The link on which the vest was found.</summary>
        public Link Link { get; private set; }

        /// <summary>The number to give to Sdk.Connect.</summary>
        public uint SerialNumber { get; private set; }

        /// <summary>The vest's model.</summary>
        public DeviceType DeviceType { get; private set; }

        /// <summary>The firmware version text the vest reported.</summary>
        public string FirmwareVersion { get; private set; }

        /// <summary>The serial number as kvn_serialNumberToString writes it; compare the numbers, not these texts.</summary>
        public string SerialText { get { return Sdk.SerialNumberToString(SerialNumber); } }

        public override string ToString()
        {
            return "Device(" + Link + ", serial " + SerialNumber + ", " + DeviceType + ", firmware " + FirmwareVersion + ")";
        }
    }
}
